/*
 * Decides at startup, from local stores, whether this device already has a usable current network.
 * start() runs existenceCheck() once. The check authenticates, and runs a one-time wipe when the
 * encryption preference is unset or false. It then loads the network map and picks or repairs the
 * current network. It ends either by emitting openContainer() with the device keys filled into the
 * setup response, or with finishLoading() so the page stays. After the store reads, storeFailed()
 * can halt the check, and a QPointer is tested after every await.
 */
#include "ui/onboarding/onboardingviewmodel.h"

#include "app/api/apicaller.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/networks/identityreset.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/tunnel/tunnelutils.h"
#include "app/util/files.h"
#include "app/util/preferences.h"
#include "app/util/translations.h"
#include "ui/appshell.h"
#include "ui/kit/elements.h"
#include "ui/shell/shellstate.h"

namespace zarvo {

// Awaits resetIdentity() and reduces its result to ok(); the existence check ignores the value,
// while scene preparations test it.
QCoro::Task<bool> resetDeviceIdentity()
{
    const IdentityReset reset = co_await resetIdentity();
    co_return reset.ok();
}

OnboardingViewModel::OnboardingViewModel(QObject *parent) : QObject(parent) {}
OnboardingViewModel::~OnboardingViewModel() = default;

void OnboardingViewModel::setShowRemovedNotice(bool show)
{
    // Emits changed() only on a real change, so a binding writing the same value back triggers
    // nothing.
    if (m_showRemovedNotice == show)
        return;
    m_showRemovedNotice = show;
    emit changed();
}

void OnboardingViewModel::start()
{
    // m_started turns repeated calls from the view into no-ops; the returned task is dropped and
    // the check carries on through its own awaits.
    if (m_started)
        return;
    m_started = true;
    existenceCheck();
}

QCoro::Task<void> OnboardingViewModel::existenceCheck()
{
    // self becomes null if the model is destroyed mid-check; every await below is followed by a
    // test of it before members are touched.
    QPointer<OnboardingViewModel> self(this);
    // A fresh watch, so failed reads of an earlier run do not stop this one.
    m_readWatch = FailedReadWatch();
    // Scheduled at most once per model; after kRemovedNoticeDelayMs (1000 ms) the flag clears and
    // the snack bar appears, and the timer is owned by the model so it dies with it.
    if (m_showRemovedNotice && !m_removedNoticeScheduled) {
        m_removedNoticeScheduled = true;
        m_noticeTimer = Timer::singleShot(kRemovedNoticeDelayMs, [this] {
            setShowRemovedNotice(false);
            Elements::instance().showSnackBar(getString(QStringLiteral("removed_from_zarvo_network")));
        });
    }
    co_await AuthService::checkAuthentication();
    if (!self)
        co_return;
    // Emptying "tmp" is not waited for.
    const QString tmp = getAppDataTmpFolder(documentsPath());
    // Delay 0 and not awaited; the lambda captures only the path, never this.
    Time::source().schedule(0, [tmp] { deleteAllFiles(tmp); });
    if (storeFailed())
        co_return;

    const std::optional<QVariant> encrypted = co_await readFromUserDefaults(prefs::isEncryptedApp3Key);
    if (!self)
        co_return;
    // Runs the wipe, waits kWipeSettleMs (2000 ms), logs in again, then stores the flag as true so
    // later starts skip this branch.
    if (!encrypted || !encrypted->toBool()) {
        co_await cleanAllStorageIncludingEmails();
        if (!self)
            co_return;
        co_await delayFor(kWipeSettleMs);
        if (!self)
            co_return;
        // The wipe removed the account's credentials: the second login creates a new account.
        AppState::userID.reset();
        co_await AuthService::checkAuthentication();
        if (!self)
            co_return;
        co_await saveToUserDefaults(prefs::isEncryptedApp3Key, true);
        if (!self)
            co_return;
    }

    co_await loadNetworkMap();
    if (!self)
        co_return;
    std::optional<ZarvoNetworkModel> current = co_await getUserNetworkStoredData();
    if (!self || storeFailed())
        co_return;
    // A stored current network absent from the loaded map is stale: its secure-store entry is
    // deleted and the app state cleared, so it counts as absent below.
    if (current && !AppState::userNetworkMap.contains(current->networkID.value_or(std::string()))) {
        co_await deleteFromSecureStore(storekeys::networkData);
        if (!self)
            co_return;
        current.reset();
        AppState::setUserCurrentNetwork(std::nullopt);
    }
    if (!current) {
        // With no networks at all the page is shown, after an identity reset only when no
        // handshake record is found.
        if (AppState::userNetworkMap.empty()) {
            const StoreRead handShake = co_await getFromSecureStore(storekeys::handShakeMadeKey);
            if (!self || storeFailed())
                co_return;
            if (!handShake.isFound()) {
                co_await resetDeviceIdentity();
                if (!self)
                    co_return;
            }
            finishLoading();
            co_return;
        }
        // Otherwise the map's begin() entry becomes current and is saved.
        current = AppState::userNetworkMap.begin()->second;
        co_await saveCurrentNetwork(*current);
        if (!self)
            co_return;
    }

    const std::optional<CurveKeyModel> keys = co_await getUserCurveKeys();
    if (!self || storeFailed())
        co_return;
    // Stored keys are required for the container; without them the identity is reset and the page
    // shown instead.
    if (!keys) {
        co_await resetDeviceIdentity();
        if (self)
            finishLoading();
        co_return;
    }

    AppState::setUserCurrentNetwork(current);
    NetworkSetupResponse &response = current->networkSetupResponse;
    // Only a setup response with wgConfig opens the container; the stored keys are copied in and
    // the network set again so AppState holds the completed copy.
    if (response.wgConfig) {
        response.wgConfig->interface.privateKey = keys->privateKey;
        response.edPubKey = keys->edPubKey;
        response.wgPubKey = keys->wgPubKey;
        AppState::setUserCurrentNetwork(current);
        co_await Utils::recoverStuckTunnelIfNeeded();
        if (!self)
            co_return;
        emit openContainer();
        // false because this screen is about to be replaced.
        checkPendingPassCode(false);
        co_return;
    }
    finishLoading();
}

// On any failed read: records the reason, sets doneLoading and emits; callers return at once,
// leaving the page with a non-empty storeProblem.
bool OnboardingViewModel::storeFailed()
{
    // A store that cannot be read is never taken for an empty one: nothing is wiped or reset.
    if (!m_readWatch.anyFailed())
        return false;
    m_storeProblem = m_readWatch.reason();
    m_doneLoading = true;
    emit changed();
    return true;
}

void OnboardingViewModel::finishLoading()
{
    // Both flags are set so the page shows; a pending pass code then uses the model's own timer.
    m_assistantCalled = true;
    m_doneLoading = true;
    emit changed();
    checkPendingPassCode(true);
}

void OnboardingViewModel::checkPendingPassCode(bool screenStays)
{
    // takePendingPassCode consumes the code, so it opens at most once; it opens after
    // kPassCodeDelayMs (500 ms).
    const QString code = AppShell::instance().takePendingPassCode();
    if (code.isEmpty())
        return;
    const auto open = [code] { emit AppShell::instance().openPassCodeScreen(code); };
    if (screenStays) {
        m_passCodeTimer = Timer::singleShot(kPassCodeDelayMs, open);
        return;
    }
    // The screen is being replaced by the container: the code opens over the container instead
    // of being lost with this screen.
    Time::source().schedule(kPassCodeDelayMs, open);
}

}  // namespace zarvo
