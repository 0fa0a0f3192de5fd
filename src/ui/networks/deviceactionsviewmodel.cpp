// The device and hub actions of the networks page's view model: the options sheets, the
// confirmations, the edit-name, add-device and create-hub sheets, adding by code or link, and the
// exit-node tile. The operations themselves are DeviceActions (shared with the CLI).
#include "app/networks/addcode.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/util/translations.h"
#include "ui/kit/elements.h"
#include "ui/networks/networkspageviewmodel.h"

namespace zarvo {

namespace {

// Converts strings from the models to QString.
QString q(const std::string &text) { return QString::fromStdString(text); }

QVariantMap optionEntry(const QString &option, const QString &labelKey)
{
    // The label is translated now; the option string is what the view hands back to chooseOption.
    return {{QStringLiteral("option"), option}, {QStringLiteral("label"), getString(labelKey)}};
}

// The page's refresh for an action that runs on after the page may be gone.
QCoro::Task<void> refreshIfShown(QPointer<NetworksPageViewModel> page, bool withLoading)
{
    // The QPointer lets an action that outlives the page skip the refresh instead of touching a
    // destroyed view model.
    if (page)
        co_await page->refresh(withLoading);
}

// With anyValueIsTrue, every key present counts as true whatever its value; otherwise the value is
// converted to bool. For example, {a: true, b: false} gives a=true, b=false, or both true with
// anyValueIsTrue.
OrderedMap<bool> boolMap(const QVariant &value, bool anyValueIsTrue)
{
    OrderedMap<bool> map;
    const QVariantMap source = value.toMap();
    for (auto it = source.cbegin(); it != source.cend(); ++it)
        map.set(it.key().toStdString(), anyValueIsTrue || it.value().toBool());
    return map;
}

}  // namespace

// ---- entry points -------------------------------------------------------------------------------

void NetworksPageViewModel::addDeviceTapped()
{
    // Taps on disabled tiles are ignored.
    if (!tilesEnabled())
        return;
    // The code field starts empty each time the sheet opens.
    m_codeText.clear();
    openSheet(QStringLiteral("addDevice"), getString(QStringLiteral("new_device")));
}

void NetworksPageViewModel::newHubTapped()
{
    if (!tilesEnabled())
        return;
    openSheet(QStringLiteral("createHub"), getString(QStringLiteral("create_mirrel_hub")));
}

void NetworksPageViewModel::exitNodeTapped()
{
    const auto &network = AppState::userCurrentNetwork;
    if (!tilesEnabled() || !network)
        return;
    // With no exit node set (missing or empty ID) the tile opens the picker; otherwise it asks to
    // stop the current exit node.
    if (!network->deviceIDExitNode || network->deviceIDExitNode->empty()) {
        // The device ID falls back to the one from the network setup response.
        const std::string thisDevice = network->deviceID.value_or(network->networkSetupResponse.deviceID);
        bool listed = false;
        if (AppState::currentDeviceList)
            for (const Device &device : AppState::currentDeviceList->devices)
                listed = listed || (!thisDevice.empty() && device.deviceID == thisDevice);
        if (!listed)
            return;
        // Auto refresh stays off while the picker is open; exitNodePickerClosed turns it back on.
        m_autoRefresh = false;
        emit exitNodePickerRequested(q(thisDevice));
        return;
    }
    // The trailing false makes confirmAccepted run hardStop at once rather than through
    // runConfirmed's delay.
    askConfirmation({getString(QStringLiteral("stop_exit_node_title")), getString(QStringLiteral("stop_exit_node_message")),
                     getString(QStringLiteral("yes_stop_it")), [this] { hardStop(); }, false});
}

void NetworksPageViewModel::deviceTapped(const QString &deviceID)
{
    // The device is looked up in the page's current hubs; an unknown ID does nothing.
    const std::optional<Device> device = deviceByID(deviceID.toStdString());
    if (!device)
        return;
    m_sheetDevice = device;
    // The facts are stored with the device so the chosen option runs with the same facts the sheet
    // was built from.
    m_sheetFacts = deviceOptionFacts(*device);
    QVariantList options;
    for (const DeviceOptionEntry &entry : deviceOptions(m_sheetFacts))
        options << optionEntry(deviceOptionName(entry.option), entry.labelKey);
    openSheet(QStringLiteral("device"), q(getUserSavedDeviceName(*device)), options);
}

void NetworksPageViewModel::hubTapped(const QString &groupID)
{
    // m_sheetGroup is overwritten even when the lookup fails; then no sheet opens.
    m_sheetGroup = groupByID(groupID.toStdString());
    if (!m_sheetGroup)
        return;
    openSheet(QStringLiteral("hub"), q(m_sheetGroup->groupName),
              {optionEntry(QStringLiteral("delete"), QStringLiteral("delete_mirrel_hub")),
               optionEntry(QStringLiteral("describe"), QStringLiteral("what_is_a_mirrel_hub")),
               optionEntry(QStringLiteral("cancel"), QStringLiteral("cancel"))});
}

// ---- sheets and confirmations -------------------------------------------------------------------

void NetworksPageViewModel::openSheet(const QString &kind, const QString &title, QVariantList options)
{
    // Opening a sheet replaces any open one and clears the previous field error.
    m_sheet = kind;
    m_sheetTitle = title;
    m_sheetOptions = std::move(options);
    m_fieldError.clear();
    emit changed();
}

void NetworksPageViewModel::closeSheet()
{
    // Closing when no sheet is open emits nothing.
    if (m_sheet.isEmpty())
        return;
    m_sheet.clear();
    m_sheetOptions.clear();
    m_fieldError.clear();
    emit changed();
}

void NetworksPageViewModel::chooseOption(const QString &option)
{
    // The kind must be copied because closeSheet clears m_sheet. The device, hub and facts are
    // copied because the option run below may open another sheet that overwrites them.
    const QString kind = m_sheet;
    const std::optional<Device> device = m_sheetDevice;
    const std::optional<GroupModel> group = m_sheetGroup;
    const DeviceOptionFacts facts = m_sheetFacts;
    closeSheet();
    // A hub option other than delete or describe, such as cancel, only closes the sheet.
    if (kind == QLatin1String("device") && device)
        runDeviceOption(*device, deviceOptionFromName(option), facts);
    else if (kind == QLatin1String("hub") && group && option == QLatin1String("delete"))
        deleteHubChosen(*group);
    else if (kind == QLatin1String("hub") && option == QLatin1String("describe"))
        showHubDescription();
}

void NetworksPageViewModel::askConfirmation(Confirmation confirmation)
{
    // A new confirmation replaces one still showing.
    m_confirm = std::move(confirmation);
    emit changed();
}

void NetworksPageViewModel::confirmAccepted()
{
    if (!m_confirm)
        return;
    // The confirmation is taken out and cleared before its action runs, so an action that asks a
    // new confirmation is not wiped out afterwards.
    Confirmation confirmation = std::move(*m_confirm);
    m_confirm.reset();
    emit changed();
    // A confirmation without an action, such as the non-empty hub notice, only closes.
    if (!confirmation.action)
        return;
    // Delayed actions go through runConfirmed, which waits kActionDelayMs first.
    if (confirmation.delayed)
        runConfirmed(std::move(confirmation.action));
    else
        confirmation.action();
}

void NetworksPageViewModel::confirmCancelled()
{
    m_confirm.reset();
    emit changed();
}

QCoro::Task<void> NetworksPageViewModel::runConfirmed(std::function<void()> action)
{
    QPointer<NetworksPageViewModel> self(this);
    // If the page is destroyed during the delay, the action is skipped.
    co_await delayFor(kActionDelayMs);
    if (self)
        action();
}

QString NetworksPageViewModel::deviceConfirmText(const QString &key, const Device &device) const
{
    QString text = getString(key);
    const qsizetype at = text.indexOf(QStringLiteral("{deviceName}"));
    // 12 is the length of {deviceName}; only its first occurrence is replaced.
    if (at >= 0)
        text.replace(at, 12, q(getUserSavedDeviceName(device)));
    return text;
}

void NetworksPageViewModel::showMessage(const QString &text)
{
    // An empty text, such as a result without a message, shows nothing and emits nothing.
    if (text.isEmpty())
        return;
    Elements::instance().showSnackBar(text);
    emit messageShown(text);
}

void NetworksPageViewModel::setBusy(bool busy)
{
    // Emits even when the value is unchanged.
    m_busy = busy;
    emit changed();
}

std::optional<Device> NetworksPageViewModel::deviceByID(const std::string &deviceID) const
{
    // Returns a copy taken from the first hub that holds the ID.
    for (const GroupModel &group : m_groups)
        if (group.devices)
            if (const Device *device = group.devices->find(deviceID))
                return *device;
    return std::nullopt;
}

std::optional<GroupModel> NetworksPageViewModel::groupByID(const std::string &groupID) const
{
    for (const GroupModel &group : m_groups)
        if (group.groupID == groupID)
            return group;
    return std::nullopt;
}

// ---- device options -----------------------------------------------------------------------------

void NetworksPageViewModel::runDeviceOption(const Device &device, DeviceOption option, const DeviceOptionFacts &facts)
{
    using Need = DeviceActions::Need;
    const QString id = q(device.deviceID);
    switch (option) {
    case DeviceOption::move:
        // The first flag is true for a network admin when the device is not a VPN server. The
        // second is true when an admin acts on their own device or when the device is itself a
        // network admin.
        emit groupSelectionRequested(id, facts.networkAdmin && !facts.vpnServer,
                                     (facts.networkAdmin && facts.mine) || device.isNetworkAdmin);
        return;
    case DeviceOption::broadcast:
        askConfirmation({getString(QStringLiteral("broadcast_as_exit_node_for_all")),
                         deviceConfirmText(QStringLiteral("broadcast_as_exit_node_confirmation"), device),
                         getString(QStringLiteral("yes_broadcast")), [this, device] {
                             DeviceOp op = [device] { return DeviceActions::broadcast(device); };
                             // The permission check is evaluated when the confirmation is
                             // accepted, not when the option was chosen.
                             withLoading(QStringLiteral("broadcasting_exit_node"), DeviceActions::check(Need::networkAdmin), std::move(op), false);
                         }});
        return;
    case DeviceOption::stopBroadcast:
        askConfirmation({getString(QStringLiteral("stop_broadcasting_as_exit_node")),
                         deviceConfirmText(QStringLiteral("stop_broadcasting_exit_node_confirmation"), device),
                         getString(QStringLiteral("yes_stop_broadcasting")), [this, device] {
                             DeviceOp op = [device] { return DeviceActions::stopBroadcast(device); };
                             withLoading(QStringLiteral("stopping_broadcast_as_exit_node"), DeviceActions::check(Need::networkAdmin), std::move(op),
                                         false);
                         }});
        return;
    case DeviceOption::exitNode:
        // A device that already uses an exit node stops it instead of opening the picker.
        if (facts.usingExitNode) {
            stopExitNodeFor(device);
            return;
        }
        switch (exitNodeChoice(facts)) {
        case ExitNodeChoice::noExitNodeInNetwork:
            showMessage(QStringLiteral("Please create an exit node for the network first."));
            return;
        case ExitNodeChoice::openPicker:
            m_autoRefresh = false;
            emit exitNodePickerRequested(id);
            return;
        case ExitNodeChoice::isExitNode:
            showMessage(QStringLiteral("This device is an exit node and can not use another as Exit Node."));
            return;
        }
        return;
    case DeviceOption::editName:
        m_nameText = q(getUserSavedDeviceName(device));
        // m_sheetDevice is set again because submitName renames whichever device it holds.
        m_sheetDevice = device;
        openSheet(QStringLiteral("editName"), getString(QStringLiteral("edit_device")));
        return;
    case DeviceOption::copyAddress:
        // A device without an address copies an empty string.
        Elements::instance().copyToClipboard(q(device.ipDevice.value_or(std::string())));
        showMessage(getString(QStringLiteral("copied_to_clipboard")));
        showMessage(getString(QStringLiteral("device_address_copied_to_clipboard")));
        return;
    case DeviceOption::remove:
        askConfirmation({getString(QStringLiteral("remove_device")),
                         deviceConfirmText(QStringLiteral("remove_device_confirmation"), device),
                         getString(QStringLiteral("yes_remove_it")), [this, device] {
                             // self guards the refresh that runs after the removal, which may
                             // finish after the page is gone.
                             QPointer<NetworksPageViewModel> self(this);
                             DeviceOp op = [device, self] {
                                 std::function<QCoro::Task<void>()> afterStop = [self] { return refreshIfShown(self, true); };
                                 return DeviceActions::removeDevice(device, std::move(afterStop));
                             };
                             // Unlike the other checks here, this one is given the device being
                             // removed.
                             withLoading(QStringLiteral("removing_device"), DeviceActions::check(Need::networkAdminOtherDevice, &device),
                                         std::move(op), false);
                         }});
        return;
    case DeviceOption::cancel:
        return;
    }
}

// A failed check only shows its message. Otherwise the operation runs under the loading dialog,
// the dialog is dismissed whatever the outcome, and a failure shows its message. On success with
// refreshFirst, a refresh without loading is awaited before the message, then a refresh with
// loading starts. Without refreshFirst, a refresh with loading starts and the message shows at
// once.
QCoro::Task<void> NetworksPageViewModel::withLoading(QString loadingKey, ActionResult checked, DeviceOp op, bool refreshFirst)
{
    QPointer<NetworksPageViewModel> self(this);
    if (!checked.ok()) {
        showMessage(checked.message);
        co_return;
    }
    Elements::instance().showLoading(getString(loadingKey));
    auto task = op();
    const ActionResult result = co_await std::move(task);
    // Dismissed before the page check, since the dialog belongs to Elements and would otherwise
    // stay up after the page is gone.
    Elements::instance().dismissLoading();
    // A page destroyed during the operation shows nothing further.
    if (!self)
        co_return;
    if (!result.ok()) {
        showMessage(result.message);
        co_return;
    }
    if (refreshFirst) {
        co_await refresh(false);
        if (!self)
            co_return;
        showMessage(result.message);
        refresh(true);
        co_return;
    }
    // The refresh is not awaited, so the message shows while it runs.
    refresh(true);
    showMessage(result.message);
}

QCoro::Task<void> NetworksPageViewModel::stopExitNodeFor(Device device)
{
    QPointer<NetworksPageViewModel> self(this);
    auto task = DeviceActions::stopExitNodeFor(std::move(device));
    const ActionResult result = co_await std::move(task);
    if (!self)
        co_return;
    // Success only rebuilds the page; no refresh is requested here.
    if (result.ok())
        rebuild();
    else
        showMessage(result.message);
}

void NetworksPageViewModel::exitNodePickerClosed() { m_autoRefresh = true; }

void NetworksPageViewModel::moveDevice(const QString &deviceID, const QVariantMap &result)
{
    DeviceMove choice;
    // groupIDs keep their values, while every key listed in groupAdminIDs counts as true.
    choice.groupIDs = boolMap(result.value(QStringLiteral("groupIDs")), false);
    choice.groupAdminIDs = boolMap(result.value(QStringLiteral("groupAdminIDs")), true);
    choice.isNetworkAdmin = result.value(QStringLiteral("isNetworkAdmin")).toBool();
    moveDeviceAsync(deviceID, std::move(choice));
}

QCoro::Task<void> NetworksPageViewModel::moveDeviceAsync(QString deviceID, DeviceMove choice)
{
    // The device is looked up again by ID, so one no longer on the page when the picker returns is
    // not moved.
    const std::optional<Device> device = deviceByID(deviceID.toStdString());
    if (!device)
        co_return;
    DeviceOp op = [device = *device, choice] { return DeviceActions::move(device, choice); };
    // refreshFirst is true here, so the page is reloaded before the result message shows.
    co_await withLoading(QStringLiteral("updating_device"), DeviceActions::check(DeviceActions::Need::networkAdmin), std::move(op),
                         true);
}

bool NetworksPageViewModel::submitName()
{
    // An empty name sets a field error and leaves the sheet open.
    if (m_nameText.isEmpty()) {
        m_fieldError = getString(QStringLiteral("name_is_required"));
        emit changed();
        return false;
    }
    // Without a sheet device the rename is skipped, but the page still rebuilds and the sheet
    // closes.
    if (m_sheetDevice)
        DeviceActions::renameDevice(m_sheetDevice->deviceID, m_nameText);
    rebuild();
    closeSheet();
    return true;
}

void NetworksPageViewModel::setNameText(const QString &text)
{
    if (text == m_nameText)
        return;
    m_nameText = text;
    emit changed();
}

// ---- hubs ---------------------------------------------------------------------------------------

void NetworksPageViewModel::showHubDescription() { Elements::instance().showMirrelHubDescriptionDialog(); }

void NetworksPageViewModel::deleteHubChosen(const GroupModel &group)
{
    // Only network admins may delete, and this is checked before whether the hub is empty.
    if (!isNetworkAdmin()) {
        showMessage(QStringLiteral("You do not have permission to delete this Mirrel Hub"));
        return;
    }
    // A hub that still has devices gets a notice with no action instead of the delete
    // confirmation.
    if (group.devices && !group.devices->empty()) {
        askConfirmation({getString(QStringLiteral("unable_to_delete_mirrel_hub_title")),
                         getString(QStringLiteral("mirrel_hub_contains_devices")), getString(QStringLiteral("got_it")), {}});
        return;
    }
    QString message = getString(QStringLiteral("delete_mirrel_hub_confirmation"));
    const qsizetype at = message.indexOf(QStringLiteral("{groupName}"));
    // 11 is the length of {groupName}; only its first occurrence is replaced.
    if (at >= 0)
        message.replace(at, 11, q(group.groupName));
    askConfirmation({getString(QStringLiteral("delete_mirrel_hub")), message, getString(QStringLiteral("yes_delete_it")), [this, group] {
                         DeviceOp op = [group] { return DeviceActions::deleteHub(group); };
                         withLoading(QStringLiteral("deleting_mirrel_hub"), DeviceActions::check(DeviceActions::Need::networkAdmin), std::move(op),
                                     false);
                     }});
}

bool NetworksPageViewModel::submitHubName(const QString &name)
{
    // The sheet stays open behind the error.
    if (name.isEmpty()) {
        Elements::instance().showError(getString(QStringLiteral("whoops")), getString(QStringLiteral("hub_name_required")),
                                       std::function<void()>());
        return false;
    }
    closeSheet();
    // createHub is started without being awaited, so true is returned before the hub exists.
    createHub(name);
    return true;
}

QCoro::Task<void> NetworksPageViewModel::createHub(QString name)
{
    QPointer<NetworksPageViewModel> self(this);
    // busy is set before the check and cleared on each path where the page survives.
    setBusy(true);
    const ActionResult checked = DeviceActions::check(DeviceActions::Need::networkAdmin);
    if (!checked.ok()) {
        showMessage(checked.message);
        setBusy(false);
        co_return;
    }
    auto task = DeviceActions::createHub(std::move(name));
    const ActionResult result = co_await std::move(task);
    // A page closed meanwhile shows nothing: the hub is created or not, the next page lists it.
    if (!self)
        co_return;
    // The refresh is not awaited, so busy is cleared before it ends.
    if (result.ok())
        refresh(true);
    else
        showMessage(result.message);
    setBusy(false);
}

// ---- adding by code or link ---------------------------------------------------------------------

void NetworksPageViewModel::setCodeText(const QString &text)
{
    const QString masked = maskAddCode(text);
    // Always notify: the view's field may hold the unmasked text.
    m_codeText = masked;
    emit changed();
}

bool NetworksPageViewModel::submitCode()
{
    if (m_codeText.isEmpty()) {
        m_fieldError = getString(QStringLiteral("code_is_required"));
        emit changed();
        return false;
    }
    // The sheet closes before the code, turned into a link, is processed with isUser false.
    const QString link = typedCodeLink(m_codeText);
    closeSheet();
    processCode(link, false);
    return true;
}

void NetworksPageViewModel::processCode(const QString &text, bool isUser)
{
    const AddCodeDecision decision = processAddCode(text, isUser);
    // Every outcome other than nickname ends with its message; only nickname asks for a name
    // first.
    if (decision.outcome != AddCodeOutcome::nickname) {
        showMessage(decision.message);
        return;
    }
    QPointer<NetworksPageViewModel> self(this);
    Elements::instance().showEnterUserOrDeviceDetailsBottomSheet(
        decision.isUser, [self, code = decision.code](QObject *sheet, const QString &name, bool isDevice) {
            if (sheet)
                QMetaObject::invokeMethod(sheet, "close");
            if (self)
                self->addMember(code, name, isDevice);
        });
}

QCoro::Task<void> NetworksPageViewModel::addMember(QString code, QString nickname, bool isDevice)
{
    QPointer<NetworksPageViewModel> self(this);
    // The nickname is held while the add runs and reset on each path where the page survives.
    m_pendingNickname = nickname;
    setBusy(true);
    const ActionResult checked = DeviceActions::check(DeviceActions::Need::adder);
    if (!checked.ok()) {
        showMessage(checked.message);
        m_pendingNickname.reset();
        setBusy(false);
        co_return;
    }
    // The nickname is stored under the new device's ID by the action itself, so an add that
    // ends after the page closed still keeps it; the page shows nothing then.
    auto task = DeviceActions::addMember(std::move(code), std::move(nickname), isDevice);
    const ActionResult result = co_await std::move(task);
    if (!self)
        co_return;
    m_pendingNickname.reset();
    if (result.ok())
        refresh(true);
    else
        showMessage(result.message);
    setBusy(false);
}

}  // namespace zarvo
