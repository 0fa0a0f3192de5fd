#pragma once

#include "core/models/network.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The debug screen's form: the current network's WireGuard peers, editable, and the log file.
// Saving checks every peer field with the tunnel helper's own rules first; a refused field keeps
// the form open with the reason and nothing is saved.
class DevConnectEditModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{title, publicKey, endpoint, allowedIPs}] — one entry per peer, titles "WgConfig Peer N".
    Q_PROPERTY(QVariantList peers READ peers NOTIFY peersChanged)
    Q_PROPERTY(QString logText READ logText NOTIFY logTextChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
public:
    explicit DevConnectEditModel(QObject *parent = nullptr);

    QVariantList peers() const;
    QString logText() const { return m_logText; }
    QString error() const { return m_error; }
    bool saving() const { return m_saving; }

    // Loads the form from the current network and starts reading the log.
    Q_INVOKABLE void load();
    // field: "publicKey", "endpoint" or "allowedIPs".
    Q_INVOKABLE void setPeerField(int index, const QString &field, const QString &value);
    // "Yes" of the save confirmation.
    Q_INVOKABLE void save();
    QCoro::Task<bool> saveAsync();

    // The reason a peer field is refused, or the empty text. Keys are Base64 of 32 bytes, the
    // endpoint (optional) is "host:port", allowed IPs are a non-empty comma-separated list of
    // IPv4/IPv6 prefixes.
    static QString peerFieldProblem(const QString &field, const QString &value);

signals:
    void peersChanged();
    void logTextChanged();
    void errorChanged();
    void savingChanged();
    // Saved: the view closes the screen.
    void saved();

private:
    void setError(const QString &error);
    std::optional<NetworkSetupResponse> m_response;
    QString m_logText = QStringLiteral("Loading logs...");
    QString m_error;
    bool m_saving = false;
};

}  // namespace zarvo
