/*
 * Drives the first network's creation for the welcome screen. createAsync numbers each attempt and
 * awaits networks::createFirstNetwork, which calls back once the network is stored; that callback
 * starts a periodic watch that polls the VPN connection. Whichever reaches succeed first, the
 * watch or the creation's own result, runs the success steps, and m_succeededAttempt keeps them to
 * once per attempt. Callbacks from an older attempt are dropped by comparing their number with
 * m_attempt. Each failure outcome maps to fail with one of two error dialogs or none.
 */
#include "ui/onboarding/createnetworkviewmodel.h"

#include "app/networks/creation.h"
#include "app/state/appstate.h"
#include "app/tunnel/tunnelutils.h"
#include "app/util/preferences.h"
#include "app/util/translations.h"
#include "ui/kit/elements.h"

#include <QPointer>

namespace zarvo {

CreateNetworkViewModel::CreateNetworkViewModel(QObject *parent) : QObject(parent) {}
CreateNetworkViewModel::~CreateNetworkViewModel() = default;

void CreateNetworkViewModel::setFromVPN(bool fromVPN)
{
    if (m_fromVPN == fromVPN)
        return;
    m_fromVPN = fromVPN;
    emit changed();
}

QString CreateNetworkViewModel::bodyText() const
{
    // The fromVPN flag picks the base string, and the denied-permission message is appended after
    // a blank line.
    QString text = getString(m_fromVPN ? QStringLiteral("preparing_for_zarvo_vpn") : QStringLiteral("about_to_create_zarvo_network"));
    if (AppState::vpnPermissionDenied)
        text += QStringLiteral("\n\n") + getString(QStringLiteral("vpn_permission_denied_message"));
    return text;
}

void CreateNetworkViewModel::start()
{
    // start acts once per instance. Without fromVPN it only marks itself started and leaves
    // creation to the create button.
    if (m_started)
        return;
    m_started = true;
    if (m_fromVPN)
        create();
}

void CreateNetworkViewModel::create()
{
    // A second press while m_creating is set does nothing, so two creations never run side by
    // side.
    if (m_creating)
        return;
    createAsync();
}

QCoro::Task<void> CreateNetworkViewModel::createAsync()
{
    QPointer<CreateNetworkViewModel> self(this);
    // On a second try attempt becomes 2, so a stored-callback or watch tick still carrying 1 fails
    // its attempt check.
    const int attempt = ++m_attempt;
    // Any watch from the previous attempt stops before the new one runs.
    m_watch.reset();
    m_creating = true;
    m_failed = false;
    emit changed();  // also shows that vpnPermissionDenied is cleared below

    // The callback holds a QPointer, so a screen that closes before the network is stored gets no
    // watch.
    std::function<void()> networkStored = [self, attempt] {
        if (self)
            self->startWatch(attempt);
    };
    const networks::CreationResult result = co_await networks::createFirstNetwork(std::move(networkStored));
    // self is tested before any member is read, because the screen may have closed during the
    // await.
    if (!self || m_succeededAttempt == attempt)  // the watch got there first
        co_return;
    using networks::CreationOutcome;
    // The first fail argument shows the translated error dialog, the second shows the fixed
    // English one; the no-answer and tunnel-not-started outcomes show neither.
    switch (result.outcome) {
    case CreationOutcome::created:
        succeed(attempt, false);
        break;
    case CreationOutcome::noAnswer:
    case CreationOutcome::tunnelNotStarted:
        fail(false, false);
        break;
    case CreationOutcome::noNetworkID:
    case CreationOutcome::error:
        fail(true, false);
        break;
    case CreationOutcome::noConfiguration:
    case CreationOutcome::notStored:
        fail(false, true);
        break;
    }
}

void CreateNetworkViewModel::fail(bool keysDialog, bool literalDialog)
{
    m_creating = false;
    m_failed = true;
    emit changed();
    if (keysDialog)
        Elements::instance().showError(getString(QStringLiteral("whoops")),
                                       getString(QStringLiteral("something_went_wrong")) + QLatin1Char(' ')
                                           + getString(QStringLiteral("please_try_again")),
                                       std::function<void()>());
    if (literalDialog)
        Elements::instance().showError(QStringLiteral("Whoops"), QStringLiteral("Something went wrong. Please try again."),
                                       std::function<void()>());
}

void CreateNetworkViewModel::startWatch(int attempt)
{
    // A stored-callback from an older attempt starts no watch.
    if (attempt != m_attempt)
        return;
    // Assigning replaces any timer set before, so at most one watch ticks at a time.
    m_watch = Timer::periodic(kWatchIntervalMs, [this, attempt] { watchTick(attempt); });
}

QCoro::Task<void> CreateNetworkViewModel::watchTick(int attempt)
{
    // A tick is skipped while an earlier connection query is still pending, so only one
    // isVPNConnected call is in flight at a time.
    if (m_watchAsking)
        co_return;
    QPointer<CreateNetworkViewModel> self(this);
    m_watchAsking = true;
    const bool connected = co_await Utils::isVPNConnected();
    if (!self)
        co_return;
    m_watchAsking = false;
    // A connection reported for an older attempt is ignored.
    if (connected && attempt == m_attempt)
        succeed(attempt, true);
}

void CreateNetworkViewModel::succeed(int attempt, bool byWatch)
{
    // The watch stops on both paths, before the once-per-attempt guard.
    m_watch.reset();
    // When the watch has already succeeded for this attempt, a later arrival from the other path
    // returns here without showing a second snack bar.
    if (m_succeededAttempt == attempt)
        return;
    m_succeededAttempt = attempt;
    saveTab(m_fromVPN ? TabsEnum::vpn : TabsEnum::home);
    const QString text = getString(QStringLiteral("zarvo_network_created_successfully"));
    // The snack bar style shows which path got there: circular for the watch, plain for the
    // creation's own result.
    if (byWatch)
        Elements::instance().showCircularSnackBar(text);
    else
        Elements::instance().showSnackBar(text);
    emit openNetworkCreated();
}

}  // namespace zarvo
