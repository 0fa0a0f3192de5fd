/*
 * Backs the debug screen's peer editor. load copies the current network's setup response into
 * m_response, which setPeerField edits in place, and it defers reading the log file to a
 * zero-delay schedule. peers rebuilds its list from that copy on every read. saveAsync checks
 * every field with peerFieldProblem, then writes the copy into the app state's current network,
 * stores it and runs the handshake again. It reports through error, saving and saved.
 */
#include "ui/onboarding/devconnecteditmodel.h"

#include "app/api/apicaller.h"
#include "app/log/filelogger.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "tunneld/wgconf.h"
#include "ui/kit/elements.h"

#include <QPointer>
#include <QVariantMap>

namespace zarvo {

DevConnectEditModel::DevConnectEditModel(QObject *parent) : QObject(parent) {}

QVariantList DevConnectEditModel::peers() const
{
    QVariantList out;
    // An empty list when nothing is loaded or the response has no WireGuard configuration.
    if (!m_response || !m_response->wgConfig)
        return out;
    int number = 0;
    // Titles are numbered from 1 in peer order: two peers give "WgConfig Peer 1" and "WgConfig
    // Peer 2". A missing endpoint shows as empty text.
    for (const WgPeerModel &peer : m_response->wgConfig->peers)
        out << QVariantMap{{QStringLiteral("title"), QStringLiteral("WgConfig Peer %1").arg(++number)},
                           {QStringLiteral("publicKey"), QString::fromStdString(peer.publicKey)},
                           {QStringLiteral("endpoint"), QString::fromStdString(peer.endpoint.value_or(std::string()))},
                           {QStringLiteral("allowedIPs"), QString::fromStdString(peer.allowedIPs)}};
    return out;
}

void DevConnectEditModel::load()
{
    // The copy is reset first, so without a current network the form comes up empty instead of
    // keeping an earlier response.
    m_response.reset();
    if (AppState::userCurrentNetwork)
        m_response = AppState::userCurrentNetwork->networkSetupResponse;
    emit peersChanged();
    QPointer<DevConnectEditModel> self(this);
    // A zero delay reads the log after load has returned. The QPointer skips the read if the model
    // is gone by then.
    Time::source().schedule(0, [self] {
        if (!self)
            return;
        self->m_logText = FileLogger::readLog();
        emit self->logTextChanged();
    });
}

void DevConnectEditModel::setPeerField(int index, const QString &field, const QString &value)
{
    // An out-of-range index or a missing configuration is ignored. No peersChanged is emitted, so
    // the list is not rebuilt while the user types.
    if (!m_response || !m_response->wgConfig || index < 0 || index >= int(m_response->wgConfig->peers.size()))
        return;
    WgPeerModel &peer = m_response->wgConfig->peers[std::size_t(index)];
    // Values are stored trimmed. An empty endpoint becomes nullopt, which peers later shows as
    // empty text.
    const std::string text = value.trimmed().toStdString();
    if (field == QLatin1String("publicKey"))
        peer.publicKey = text;
    else if (field == QLatin1String("endpoint"))
        peer.endpoint = text.empty() ? std::nullopt : std::optional<std::string>(text);
    else if (field == QLatin1String("allowedIPs"))
        peer.allowedIPs = text;
}

QString DevConnectEditModel::peerFieldProblem(const QString &field, const QString &value)
{
    const std::string text = value.trimmed().toStdString();
    if (field == QLatin1String("publicKey"))
        return tunneld::decodeKey(text) ? QString() : QStringLiteral("not a WireGuard key (Base64 of 32 bytes)");
    if (field == QLatin1String("endpoint"))
        return text.empty() || tunneld::parseEndpoint(text) ? QString() : QStringLiteral("not host:port");
    if (field == QLatin1String("allowedIPs")) {
        int prefixes = 0;
        for (const QString &piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!tunneld::parseNetwork(piece.trimmed().toStdString()))
                return QStringLiteral("\"%1\" is not an IP prefix").arg(piece.trimmed());
            ++prefixes;
        }
        return prefixes > 0 ? QString() : QStringLiteral("no IP prefix");
    }
    // Any other field name is refused.
    return QStringLiteral("unknown field");
}

void DevConnectEditModel::save() { saveAsync(); }

QCoro::Task<bool> DevConnectEditModel::saveAsync()
{
    // Nothing loaded or a save already running returns false at once.
    if (!m_response || m_saving)
        co_return false;
    // Every field first: one refused field keeps the form as it is and saves nothing.
    const QVariantList list = peers();
    // The check reads the edited copy through peers(), so an absent endpoint arrives as empty text
    // and passes.
    for (const QVariant &entry : list) {
        const QVariantMap peer = entry.toMap();
        for (const QString &field : {QStringLiteral("publicKey"), QStringLiteral("endpoint"), QStringLiteral("allowedIPs")}) {
            const QString problem = peerFieldProblem(field, peer.value(field).toString());
            if (!problem.isEmpty()) {
                // The message names the peer and field, for example "WgConfig Peer 2 endpoint: not
                // host:port".
                setError(QStringLiteral("%1 %2: %3").arg(peer.value(QStringLiteral("title")).toString(), field, problem));
                co_return false;
            }
        }
    }
    setError(QString());
    QPointer<DevConnectEditModel> self(this);
    m_saving = true;
    emit savingChanged();
    // The copy is taken before any await, so edits made while saving do not enter this save.
    const NetworkSetupResponse edited = *m_response;
    // The app state takes the edited response before storing, so it holds the edit even if storing
    // fails.
    if (AppState::userCurrentNetwork) {
        ZarvoNetworkModel network = *AppState::userCurrentNetwork;
        network.networkSetupResponse = edited;
        AppState::setUserCurrentNetwork(network);
    }
    const bool stored = co_await saveCurrentNetworkWithNetworkSetupResponse(edited);
    // The handshake's result is ignored, and it runs even when storing failed.
    co_await ApiCaller::shared().processHandShake();
    // If the model is gone after the awaits, the storage result is returned without touching any
    // member.
    if (!self)
        co_return stored;
    m_saving = false;
    emit savingChanged();
    if (!stored) {
        setError(QStringLiteral("The setup response could not be stored."));
        co_return false;
    }
    Elements::instance().showSnackBar(QStringLiteral("Zarvo Network Setup Response saved successfully"));
    emit saved();
    co_return true;
}

void DevConnectEditModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

}  // namespace zarvo
