/*
 * Drives the Quellan pass screen as a state machine over QuellanState. A pass code is validated
 * against the API and its PassInfo is kept. The user then chooses devices from the held device
 * list, and the pass is redeemed for them on the user's current network. Each user action first
 * checks the state it expects, so a call in the wrong state is ignored, and every transition goes
 * through setState, which emits the single changed signal all QML properties listen to. The async
 * steps are QCoro coroutines that guard this object with a QPointer across each await. Failures
 * land in the error state with a translated text, and tryAgain returns to scanning.
 */
#include "ui/joining/quellanscanviewmodel.h"

#include "app/api/apicaller.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/util/translations.h"

#include <QPointer>

namespace zarvo {

namespace {

const std::vector<Device> &heldDevices()
{
    // A function-local static keeps the returned reference valid when no device list is held.
    static const std::vector<Device> none;
    return AppState::currentDeviceList ? AppState::currentDeviceList->devices : none;
}

QString q(const std::string &text) { return QString::fromStdString(text); }

}  // namespace

QuellanScanViewModel::QuellanScanViewModel(QObject *parent) : QObject(parent) {}

QuellanScanViewModel::~QuellanScanViewModel() = default;

QString QuellanScanViewModel::stateName() const
{
    // The array follows the enum's declaration order, because the enum value is used as the index.
    static const char *const names[] = {"scanning", "validating", "valid", "selectDevices", "error", "joining", "success"};
    return QString::fromLatin1(names[static_cast<int>(m_state)]);
}

void QuellanScanViewModel::setManualText(const QString &text)
{
    if (text == m_manualText)
        return;
    m_manualText = text;
    emit changed();
}

QString QuellanScanViewModel::remainingText() const
{
    if (!m_pass)
        return QString();
    // With maxDevices 3 and 2 places remaining this reads "2 / 3"; without a pass it is empty.
    return QStringLiteral("%1 / %2").arg(m_pass->remainingForValid()).arg(m_pass->maxDevices);
}

bool QuellanScanViewModel::canJoin() const { return m_pass && m_pass->remainingForValid() > 0; }

QString QuellanScanViewModel::adminNetworkName() const { return m_pass ? q(m_pass->adminNetworkName) : QString(); }

QVariantList QuellanScanViewModel::servers() const
{
    QVariantList out;
    if (m_pass)
        for (const auto &server : m_pass->hubDevices)
            out.append(QVariantMap{{QStringLiteral("deviceID"), q(server.deviceID)}, {QStringLiteral("deviceName"), q(server.deviceName)}});
    return out;
}

bool QuellanScanViewModel::mayChange(const Device &device) const
{
    // Without a pass one device may be chosen. A selected device can always be unchecked, but a
    // new one only while the selection is below the remaining count: with 2 remaining and 2
    // selected, every unchecked device is disabled.
    const auto remaining = m_pass ? m_pass->remainingForSelection() : 1;
    return m_selected.contains(device.deviceID) || static_cast<std::int64_t>(m_selected.size()) < remaining;
}

QVariantList QuellanScanViewModel::devices() const
{
    QVariantList out;
    // The current device is marked in its label by comparing IDs; when AppState::thisDevice is
    // unset nothing matches.
    const std::optional<std::string> thisID = AppState::thisDevice ? std::optional(AppState::thisDevice->deviceID) : std::nullopt;
    for (const Device &device : m_selectable) {
        QString label = q(quellan::deviceName(device));
        if (device.deviceID == thisID)
            label += QStringLiteral(" (") + getString(QStringLiteral("this_device")) + QStringLiteral(")");
        out.append(QVariantMap{{QStringLiteral("deviceID"), q(device.deviceID)},
                               {QStringLiteral("label"), label},
                               {QStringLiteral("checked"), m_selected.contains(device.deviceID)},
                               {QStringLiteral("enabled"), mayChange(device)}});
    }
    return out;
}

QString QuellanScanViewModel::maxSelectionText() const
{
    const auto remaining = m_pass ? m_pass->remainingForSelection() : 1;
    // Empty until the selection reaches the remaining count, e.g. remaining 1 with one device
    // selected shows the text with {n} replaced by 1.
    if (static_cast<std::int64_t>(m_selected.size()) < remaining)
        return QString();
    return getString(QStringLiteral("quellan_max_selection")).replace(QStringLiteral("{n}"), QString::number(remaining));
}

void QuellanScanViewModel::setState(QuellanState state)
{
    m_state = state;
    emit changed();
}

void QuellanScanViewModel::fail(const QString &text)
{
    m_error = text;
    setState(QuellanState::error);
}

void QuellanScanViewModel::open(const QString &passCode)
{
    // Blank input leaves the state unchanged.
    if (passCode.trimmed().isEmpty())
        return;
    // The text is read against the configured web host; when no code comes out, the invalid-QR
    // error is shown without calling the API.
    const std::optional<QString> code = quellan::codeFromText(passCode, Settings::current().webHost);
    if (!code) {
        fail(getString(QStringLiteral("quellan_invalid_qr")));
        return;
    }
    validate(*code);
}

void QuellanScanViewModel::submitManual(const QString &text)
{
    // Manual entry is accepted only from the scanning view.
    if (m_state != QuellanState::scanning)
        return;
    setManualText(text);
    open(text);
}

QCoro::Task<void> QuellanScanViewModel::validate(QString code)
{
    // After the await the pointer tells whether the screen was destroyed meanwhile, in which case
    // nothing more is touched.
    QPointer<QuellanScanViewModel> self(this);
    m_code = code;
    m_error.clear();
    setState(QuellanState::validating);
    const std::optional<ApiJson> answer = co_await ApiCaller::shared().validateQuellanPass(code.toStdString());
    if (!self)
        co_return;
    // Any error key from validationError ends in the error state; only otherwise is the answer
    // read into PassInfo.
    if (const std::optional<QString> key = quellan::validationError(answer)) {
        fail(getString(*key));
        co_return;
    }
    m_pass = quellan::PassInfo::read(*answer);
    setState(QuellanState::valid);
}

void QuellanScanViewModel::goToSelection()
{
    // Selection opens only from the valid view and only while the pass still has a place left.
    if (m_state == QuellanState::valid && canJoin())
        selectDevices();
}

QCoro::Task<void> QuellanScanViewModel::selectDevices()
{
    QPointer<QuellanScanViewModel> self(this);
    // With no device list held yet, groups are fetched first. If the screen is gone or has left
    // the valid state meanwhile, no selection is built.
    if (heldDevices().empty()) {
        co_await ApiCaller::shared().listGroups();
        if (!self || m_state != QuellanState::valid)
            co_return;
    }
    // The selection starts afresh on each entry, with at most one pre-selected device.
    m_selected.clear();
    if (const auto first = quellan::preselectedDeviceID(heldDevices(), AppState::thisDevice))
        m_selected.insert(*first);
    m_selectable = quellan::selectableDevices(heldDevices(), AppState::thisDevice, isNetworkAdmin());
    setState(QuellanState::selectDevices);
}

void QuellanScanViewModel::toggle(const QString &deviceID)
{
    if (m_state != QuellanState::selectDevices)
        return;
    const std::string id = deviceID.toStdString();
    for (const Device &device : m_selectable)
        if (device.deviceID == id && mayChange(device)) {
            // erase returns 0 when the ID was not selected, so the same call toggles either way;
            // mayChange has already kept a new selection within the remaining count.
            if (!m_selected.erase(id))
                m_selected.insert(id);
            emit changed();
        }
}

void QuellanScanViewModel::back()
{
    if (m_state != QuellanState::selectDevices)
        return;
    // Going back drops the choice, so the next entry to selection pre-selects again.
    m_selected.clear();
    setState(QuellanState::valid);
}

void QuellanScanViewModel::confirmJoin()
{
    if (m_state == QuellanState::selectDevices)
        join();
}

QCoro::Task<void> QuellanScanViewModel::join()
{
    // Without a code or any selected device there is nothing to redeem, and the state is kept.
    if (m_code.isEmpty() || m_selected.empty())
        co_return;
    const auto &network = AppState::userCurrentNetwork;
    if (!network || !network->networkID) {
        fail(QStringLiteral("No active network"));
        co_return;
    }
    const std::string networkID = *network->networkID;
    // Selected devices that left the device list in the meantime are not sent; with none left
    // there is nothing to redeem for.
    quellan::Json list = quellan::redemptionList(heldDevices(), m_selected);
    if (list.empty()) {
        fail(getString(QStringLiteral("quellan_join_failed")));
        co_return;
    }
    QPointer<QuellanScanViewModel> self(this);
    // The joining state is set only after the local checks, so those failures go straight from
    // selection to error.
    setState(QuellanState::joining);
    const std::optional<ApiJson> answer = co_await ApiCaller::shared().redeemQuellanPass(m_code.toStdString(), std::move(list), networkID);
    if (!self)
        co_return;
    if (const std::optional<QString> key = quellan::redemptionError(answer)) {
        fail(getString(*key));
        co_return;
    }
    setState(QuellanState::success);
    // closeRequested fires kCloseAfterSuccessMs (2000 ms) after the success view appears.
    m_closeTimer = Timer::singleShot(kCloseAfterSuccessMs, [this] { emit closeRequested(); });
}

void QuellanScanViewModel::tryAgain()
{
    if (m_state != QuellanState::error)
        return;
    // Everything from the failed attempt is dropped, so the next code starts from a blank scanning
    // view.
    m_error.clear();
    m_pass.reset();
    m_code.clear();
    m_manualText.clear();
    setState(QuellanState::scanning);
}

}  // namespace zarvo
