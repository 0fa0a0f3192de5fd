#pragma once
// The networks page (ZarvoNetworksPage): the current network's header and role, the action tiles,
// the hubs with their devices, the 7-second refresh that also keeps the tunnel up, and the
// page's reactions to the notification bus.
#include "app/networks/deviceactions.h"
#include "app/networks/deviceoptions.h"
#include "core/models/wg_config.h"
#include "ui/networks/hublistmodel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

class Timer;

// What the page needs from the services; the default is the App's own (tests install fakes).
struct NetworksPageServices {
    std::function<QCoro::Task<void>()> updateToShowUsingExitNode;
    std::function<QCoro::Task<bool>()> isVPNConnected;
    std::function<QCoro::Task<bool>(WgConfigModel)> startTunnelWithConfig;
    std::function<QCoro::Task<bool>()> getTunnelConnected;
    // The tunnel manager's state is denied.
    std::function<bool()> tunnelDenied;
    std::function<QCoro::Task<bool>()> hardStopExitNode;
    // "getGCPRegions" into AppState::allVMRegions.
    std::function<QCoro::Task<void>()> loadRegions;
    // "getUserNotifications" (started at page start, not awaited).
    std::function<QCoro::Task<void>()> loadNotifications;
    // Why the tunnel's last start failed, as a text for the user; empty when unknown. Until the
    // tunnel manager reports a typed reason this answers empty and the toast shows the plain text.
    std::function<QString()> lastTunnelFailure;

    static NetworksPageServices app();
};

class NetworksPageViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString deniedText READ deniedText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool tilesEnabled READ tilesEnabled NOTIFY changed)
    Q_PROPERTY(bool tilesDimmed READ tilesDimmed NOTIFY changed)
    Q_PROPERTY(bool showAddDevice READ showAddDevice NOTIFY changed)
    Q_PROPERTY(bool showNewHub READ showNewHub NOTIFY changed)
    Q_PROPERTY(bool showExitNode READ showExitNode NOTIFY changed)
    Q_PROPERTY(bool exitNodeOn READ exitNodeOn NOTIFY changed)
    Q_PROPERTY(zarvo::HubListModel *hubs READ hubs CONSTANT)
    // The open sheet: "", "device", "hub", "editName", "addDevice" or "createHub".
    Q_PROPERTY(QString sheet READ sheet NOTIFY changed)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY changed)
    // The options of the device or hub sheet: [{option, label}], taken when it opened.
    Q_PROPERTY(QVariantList sheetOptions READ sheetOptions NOTIFY changed)
    Q_PROPERTY(bool confirmShowing READ confirmShowing NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    // The edit-name sheet's field and the add-device sheet's code field (masked "@@@@-@@@@-@@@@").
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY changed)
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY changed)
    // The required-value text under an empty field that Confirm refused; empty otherwise.
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY changed)
public:
    static constexpr qint64 kCycleMs = 7'000;
    static constexpr qint64 kConnectedAskPauseMs = 3'000;
    static constexpr int kConnectedExtraAsks = 3;
    static constexpr qint64 kBringUpWaitMs = 7'000;
    static constexpr qint64 kHardStopDelayMs = 500;
    // From a confirmation's close to its action, and from page start to a pending link.
    static constexpr qint64 kActionDelayMs = 500;

    explicit NetworksPageViewModel(QObject *parent = nullptr);
    ~NetworksPageViewModel() override;

    void setServices(NetworksPageServices services) { m_services = std::move(services); }

    QString headerText() const;
    QString initial() const;
    // "denied", "loading", "hubs" or "notConnected", in that precedence.
    QString body() const;
    QString deniedText() const;
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool tilesEnabled() const { return !m_busy && !m_loading; }
    bool tilesDimmed() const { return m_loading || m_groups.empty(); }
    bool showAddDevice() const;
    bool showNewHub() const;
    bool showExitNode() const;
    bool exitNodeOn() const { return m_usesExitNode; }
    HubListModel *hubs() { return &m_hubs; }
    const std::vector<GroupModel> &groups() const { return m_groups; }

    // Page start: subscriptions, the first refresh, the cycle. Once.
    Q_INVOKABLE void start();
    QCoro::Task<void> refresh(bool withLoading = true);
    // Both "try_again" buttons; the one under the permission text also clears the denial.
    Q_INVOKABLE void tryAgain(bool fromDenied);
    // The hard stop of the exit node (also run by the exit-node tile's confirmation).
    QCoro::Task<void> hardStop();

    // Lifecycle: the app is paused while it is not active or its window is hidden (to the tray).
    Q_INVOKABLE void setAppActive(bool active);
    Q_INVOKABLE void setWindowVisible(bool visible);
    bool paused() const { return m_inBackground; }
    bool cyclePending() const;
    bool autoRefresh() const { return m_autoRefresh; }
    void setAutoRefresh(bool on) { m_autoRefresh = on; }

    // Entry points of the tiles, rows and header.
    Q_INVOKABLE bool openSearch();
    Q_INVOKABLE void addDeviceTapped();
    Q_INVOKABLE void newHubTapped();
    Q_INVOKABLE void exitNodeTapped();
    Q_INVOKABLE void deviceTapped(const QString &deviceID);
    Q_INVOKABLE void hubTapped(const QString &groupID);

    // ---- the device and hub actions ------------------------------------------------------------
    QString sheet() const { return m_sheet; }
    QString sheetTitle() const { return m_sheetTitle; }
    QVariantList sheetOptions() const { return m_sheetOptions; }
    bool confirmShowing() const { return m_confirm.has_value(); }
    QString confirmTitle() const { return m_confirm ? m_confirm->title : QString(); }
    QString confirmMessage() const { return m_confirm ? m_confirm->message : QString(); }
    QString confirmLabel() const { return m_confirm ? m_confirm->label : QString(); }
    QString nameText() const { return m_nameText; }
    void setNameText(const QString &text);
    QString codeText() const { return m_codeText; }
    void setCodeText(const QString &text);
    QString fieldError() const { return m_fieldError; }
    const std::optional<QString> &pendingNickname() const { return m_pendingNickname; }

    // An option of the open sheet, by its name ("move", "remove", "delete", "describe", ...):
    // the sheet closes, then the option runs.
    Q_INVOKABLE void chooseOption(const QString &option);
    // The sheet was dismissed (or closed by its view).
    Q_INVOKABLE void closeSheet();
    // The confirmation's confirm label: the dialog closes and its action starts 500 ms later (the
    // hard stop of the exit-node tile at once); "Cancel" only closes.
    Q_INVOKABLE void confirmAccepted();
    Q_INVOKABLE void confirmCancelled();
    // The edit-name sheet's Confirm (an empty name is refused with "name_is_required").
    Q_INVOKABLE bool submitName();
    // The add-device sheet's Confirm (an empty code is refused with "code_is_required").
    Q_INVOKABLE bool submitCode();
    // The create-hub sheet's button; false keeps the sheet (an empty name).
    Q_INVOKABLE bool submitHubName(const QString &name);
    Q_INVOKABLE void showHubDescription();
    // Processes a code or link: "Code is empty", the nickname sheet, or the refusal.
    Q_INVOKABLE void processCode(const QString &text, bool isUser);
    // The nickname sheet answered: adds the member with the code.
    QCoro::Task<void> addMember(QString code, QString nickname, bool isDevice);
    // The exit-node picker closed: the auto-refresh switch is on again.
    Q_INVOKABLE void exitNodePickerClosed();
    // The group selection's result {"groupIDs", "groupAdminIDs", "isNetworkAdmin"} for the device.
    Q_INVOKABLE void moveDevice(const QString &deviceID, const QVariantMap &result);
    QCoro::Task<void> moveDeviceAsync(QString deviceID, DeviceMove choice);
    // Runs a device option for the device (as the sheet does, with the facts of now).
    void runDeviceOption(const Device &device, DeviceOption option, const DeviceOptionFacts &facts);

    // Rebuilds what the page shows from AppState.
    Q_INVOKABLE void rebuild();

signals:
    void changed();
    // The exit-node picker for the device (ExitNodeScreen); exitNodePickerClosed() when it closes.
    void exitNodePickerRequested(const QString &deviceID);
    // The group selection for the device (GroupSelectionScreen); its result goes to moveDevice().
    void groupSelectionRequested(const QString &deviceID, bool showAdminSwitch, bool initialAdmin);
    void openSearchRequested();
    void openSwitchDialogRequested();
    void addDeviceLinkReceived(const QString &link);
    // A message of an action (also given to the kit's snack bar).
    void messageShown(const QString &text);
    // The toast the page showed (also given to the kit's toast).
    void toastShown(const QString &text);
    // The device was removed from the network: the whole stack is replaced by onboarding.
    void leaveToOnboarding(bool showRemovedNotice);

private:
    void copyGroups();
    void setLoading(bool loading);
    void arm();
    void pauseChanged();
    QCoro::Task<void> cycleTick();
    QCoro::Task<bool> bringUp(std::optional<WgConfigModel> config);
    QCoro::Task<void> onRemovedFromNetwork();
    void showToast(const QString &text);

    struct Confirmation {
        QString title, message, label;
        std::function<void()> action;  // empty: the dialog only closes
        bool delayed = true;           // the action starts 500 ms after the dialog closed
    };
    void openSheet(const QString &kind, const QString &title = {}, QVariantList options = {});
    void askConfirmation(Confirmation confirmation);
    QCoro::Task<void> runConfirmed(std::function<void()> action);
    std::optional<Device> deviceByID(const std::string &deviceID) const;
    std::optional<GroupModel> groupByID(const std::string &groupID) const;
    QString deviceConfirmText(const QString &key, const Device &device) const;
    // A device action behind the loading dialog, run when `checked` (the role check of now) passed;
    // its result's text is shown and a success refreshes (first without loading when refreshFirst).
    using DeviceOp = std::function<QCoro::Task<ActionResult>()>;
    QCoro::Task<void> withLoading(QString loadingKey, ActionResult checked, DeviceOp op, bool refreshFirst);
    QCoro::Task<void> stopExitNodeFor(Device device);
    QCoro::Task<void> createHub(QString name);
    void deleteHubChosen(const GroupModel &group);
    void showMessage(const QString &text);
    void setBusy(bool busy);
    QCoro::Task<void> processPendingLink(QString link);

    NetworksPageServices m_services;
    HubListModel m_hubs;
    std::vector<GroupModel> m_groups;
    bool m_started = false;
    bool m_loading = false;
    bool m_busy = false;
    bool m_autoRefresh = false;
    bool m_inBackground = false;
    bool m_appActive = true;
    bool m_windowVisible = true;
    bool m_retryRequested = false;
    bool m_usesExitNode = false;
    bool m_cycleRefreshing = false;
    std::unique_ptr<Timer> m_cycle;
    QString m_sheet;
    QString m_sheetTitle;
    QVariantList m_sheetOptions;
    std::optional<Device> m_sheetDevice;
    DeviceOptionFacts m_sheetFacts;
    std::optional<GroupModel> m_sheetGroup;
    std::optional<Confirmation> m_confirm;
    QString m_nameText;
    QString m_codeText;
    QString m_fieldError;
    std::optional<QString> m_pendingNickname;
};

}  // namespace zarvo
