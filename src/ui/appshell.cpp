#include "ui/appshell.h"

#include "app/tunnel/vpnmanager.h"

#include "app/settings/settings.h"
#include "app/storage/stores.h"
#include "app/util/files.h"
#include "app/util/translations.h"
#include "platform/channels/methodchannel.h"
#include "platform/desktop/deeplinksource.h"
#include "platform/desktop/tunnelchannel.h"
#include "ui/kit/elements.h"
#include "ui/shell/notify.h"
#include "ui/shell/screenscale.h"
#include "ui/shell/shellstate.h"
#include "ui/shell/startup.h"
#include "ui/wiring/servicewiring.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QWindow>
#include <QJSEngine>

namespace zarvo {

AppShell::AppShell(QObject *parent) : QObject(parent)
{
    m_links.navigatorReady = [] { return Elements::instance().navigatorReady(); };
    m_links.openPassCodeScreen = [this](const QString &code) { emit openPassCodeScreen(code); };
    m_links.announceAddDeviceLink = [](const QString &link) {
        postNotification(QStringLiteral("deepLinkAddDeviceNotification"), link);
    };
    connect(&Elements::instance(), &Elements::appLinkActivated, this, &AppShell::onAppLink);
    connect(&SecureStoreStatus::instance(), &SecureStoreStatus::changed, this, &AppShell::storeStateChanged);
    // Screen scaling reads the size of the app's window (the first top-level window).
    ScreenScale::instance().setSizeProvider([] {
        const auto windows = QGuiApplication::topLevelWindows();
        return windows.isEmpty() ? QSizeF() : QSizeF(windows.first()->size());
    });
}

AppShell &AppShell::instance()
{
    static AppShell *shell = new AppShell;  // lives until the process ends
    return *shell;
}

AppShell *AppShell::create(QQmlEngine *, QJSEngine *)
{
    AppShell *shell = &instance();
    QJSEngine::setObjectOwnership(shell, QJSEngine::CppOwnership);
    return shell;
}

QString AppShell::documentsPath() const { return m_started ? zarvo::documentsPath() : QString(); }

bool AppShell::galleryMode() const
{
    return QCoreApplication::instance() && QCoreApplication::arguments().contains(QStringLiteral("--gallery"));
}

QString AppShell::pendingPassCode() const { return ShellState::pendingPassCode().value_or(QString()); }
QString AppShell::pendingAddDeviceLink() const { return ShellState::pendingAddDeviceLink().value_or(QString()); }

QString AppShell::storeState() const
{
    switch (SecureStoreStatus::instance().state()) {
    case StoreState::ok:
        break;
    case StoreState::locked:
        return QStringLiteral("locked");
    case StoreState::noSecretService:
        return QStringLiteral("noSecretService");
    case StoreState::refused:
        return QStringLiteral("refused");
    }
    return QStringLiteral("ok");
}

QString AppShell::storeReason() const { return SecureStoreStatus::instance().reason(); }

QObject *AppShell::vpnManager() const { return &VpnManager::instance(); }

QString AppShell::takePendingPassCode()
{
    const auto code = ShellState::takePendingPassCode();
    emit pendingChanged();
    return code.value_or(QString());
}

QString AppShell::takePendingAddDeviceLink()
{
    const auto link = ShellState::takePendingAddDeviceLink();
    emit pendingChanged();
    return link.value_or(QString());
}

void AppShell::requestStatusBarItem()
{
    MethodChannelMessenger::instance().invokeMethod(channels::statusBar, QStringLiteral("createStatusBarItem"));
}

void AppShell::setNavigatorReady(bool ready) { Elements::instance().setNavigatorReady(ready); }

double AppShell::w(double value) const { return ScreenScale::instance().w(value); }
double AppShell::h(double value) const { return ScreenScale::instance().h(value); }
int AppShell::sq(double value) const { return ScreenScale::instance().sq(value); }

void AppShell::start() { startAsync(); }

QCoro::Task<void> AppShell::startAsync()
{
    if (m_started || m_starting)
        co_return;
    m_starting = true;
    QString settingsError;
    // The host marks its process as the real app; then the services are connected to the real
    // backend, the tunnel manager and the kit. Tests start the shell without them.
    const bool realApp = QCoreApplication::instance()
                         && QCoreApplication::instance()->property("zarvoHostProcess").toBool();
    if (realApp && !installServiceWiring(&settingsError)) {
        // A named settings file that cannot be used stops the program: never fall back silently
        // to the compiled-in hosts.
        std::fputs(qPrintable(QStringLiteral("zarvonetworks: %1\n").arg(settingsError)), stderr);
        std::exit(2);
    }
    StartupSteps steps;
    steps.initUiBindings = [] {
        // The bundled copies only where the system lacks the family: a font from the resources
        // is held in memory twice (font database and FreeType, about 3 MB for the two), while
        // the system's files are mapped on demand.
        const QStringList styles = QFontDatabase::styles(QStringLiteral("DejaVu Sans"));
        if (styles.contains(QStringLiteral("Book")) && styles.contains(QStringLiteral("Bold")))
            return;
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/DejaVuSans.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/DejaVuSans-Bold.ttf"));
    };
    steps.loadTranslations = [] { initTranslations(); };
    steps.restrictOrientation = [] {};  // a desktop window has no orientation
    steps.resolveDocumentsPath = [] { zarvo::documentsPath(); };
    steps.openKeyValueBox = [] { openBoxStore(); };
    steps.checkAuthentication = []() -> QCoro::Task<void> {
        if (const auto hook = silentLoginHook())
            co_await hook();
    };
    steps.registerTunnelChannel = [] {
        TunnelChannel::setAppHandler([](QString method) -> QCoro::Task<ChannelReply> {
            if (method == QLatin1String("openSettings"))
                postNotification(QStringLiteral("switchToSettingsTabNotification"));
            co_return ChannelReply::nothing();
        });
    };
    steps.showRootView = [this] {
        m_started = true;
        createShell();
        emit startedChanged();
    };
    co_await runStartup(std::move(steps));
    m_starting = false;
}

void AppShell::createShell()
{
    m_links.webHost = Settings::current().webHost;
    // Links that arrived while the start-up ran waited in the source; later ones are taken as
    // they come.
    DeepLinkSource &source = DeepLinkSource::instance();
    const auto takeWaitingLinks = [this, &source] {
        for (const QString &link : source.takeLinks())
            handleLink(link);
    };
    connect(&source, &DeepLinkSource::linksWaiting, this, takeWaitingLinks);
    takeWaitingLinks();
}

DeepLinkHandler::Outcome AppShell::handleLink(const QString &link)
{
    const auto outcome = m_links.handle(link);
    if (outcome == DeepLinkHandler::Outcome::PassCodeStored || outcome == DeepLinkHandler::Outcome::AddDeviceLinkStored
        || outcome == DeepLinkHandler::Outcome::AddDeviceLinkAnnounced)
        emit pendingChanged();
    return outcome;
}

void AppShell::onAppLink(const QString &link)
{
    // Links tapped inside the app.
    if (link == QLatin1String("zarvonetworks://open/settings/faq")) {
        if (openFaqScreenHook)
            openFaqScreenHook();
        else
            postNotification(QStringLiteral("switchToSettingsTabNotification"));
        return;
    }
    if (link == QLatin1String("zarvonetworks://open/settings")) {
        postNotification(QStringLiteral("switchToSettingsTabNotification"));
        return;
    }
    handleLink(link);
}

}  // namespace zarvo
