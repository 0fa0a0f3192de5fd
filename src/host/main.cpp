#include "host/devhooks.h"
#include "host/hostchannels.h"
#include "host/singleinstance.h"
#include "host/traycontroller.h"
#include "host/windowcontroller.h"
#include "platform/channels/methodchannel.h"
#include "platform/desktop/deeplinksource.h"
#include "platform/sysext/systemextensionmanager.h"

#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QShortcut>
#include <QTextStream>

#include <cstdio>

using namespace zarvo;

namespace {

const QString uninstallOption = QStringLiteral("--uninstall-vpn");

// "--uninstall-vpn": remove the tunnel helper, log the answer and quit.
QCoro::Task<void> runUninstall(SystemExtensionManager *manager)
{
    const QString result = co_await manager->uninstall();
    QTextStream(stderr) << "ZarvoSysExt: uninstall result " << result << Qt::endl;
    QCoreApplication::quit();
}

}  // namespace

// The host: one fixed window that loads the App module through the QML engine, the tray item,
// the method channels, the tunnel helper's manager and the single-instance socket.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Tells the App module that it runs in the real host (services wired to the backend).
    app.setProperty("zarvoHostProcess", true);
    QApplication::setApplicationName(QStringLiteral("zarvonetworks"));
    QApplication::setOrganizationName(QStringLiteral("zarvonetworks"));
    QApplication::setDesktopFileName(QStringLiteral("zarvonetworks"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zarvonetworks/host/images/app_icon.png")));
    QTextStream out(stdout);

    const QStringList arguments = app.arguments().mid(1);
    std::unique_ptr<SystemExtensionManager> sysext = createSystemExtensionManager();

    if (arguments.contains(uninstallOption)) {
        runUninstall(sysext.get());
        return app.exec();
    }

    // A second launch hands its link to the running instance and ends.
    SingleInstance instance(SingleInstance::defaultSocketPath());
    const std::optional<QString> launchLink = SingleInstance::linkFromArguments(arguments);
    switch (instance.start()) {
    case SingleInstance::Role::Secondary:
        return instance.forward(launchLink) ? 0 : 1;
    case SingleInstance::Role::Failed:
        out << "Could not listen on " << SingleInstance::defaultSocketPath() << "; running without single instance"
            << Qt::endl;
        break;
    case SingleInstance::Role::Primary:
        break;
    }
    if (launchLink)
        DeepLinkSource::instance().setInitialLink(*launchLink);

    WindowController window(out);
    TrayController tray(window, std::make_unique<QtTrayBackend>(), out);
    tray.icon = QApplication::windowIcon();
    // Until a tray item exists, closing the window ends the application.
    window.setKeepRunningWhenClosed(false);

    QObject::connect(&instance, &SingleInstance::linkReceived, &app,
                     [](const QString &link) { DeepLinkSource::instance().pushLink(link); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &WindowController::showWindow);

    QQmlApplicationEngine engine;
    // Installed layout: <prefix>/lib/zarvonetworks/qml; build tree: the build's qml folder.
    engine.addImportPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/zarvonetworks/qml")));
    engine.addImportPath(QStringLiteral(ZARVO_BUILD_QML_DIR));
    if (const QByteArray extra = qgetenv("ZARVO_QML_DIR"); !extra.isEmpty())
        engine.addImportPath(QString::fromLocal8Bit(extra));

    const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Window
import ZarvoNetworks.App
Window {
    width: 400; height: 680
    visible: true
    color: "white"
    title: "zarvonetworks"
    AppRoot { anchors.fill: parent }
}
)";
    engine.loadData(windowQml, QUrl(QStringLiteral("qrc:/zarvonetworks/host/MainWindow.qml")));
    auto *quickWindow = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!quickWindow) {
        QTextStream(stderr) << "zarvonetworks: the App module could not be loaded\n";
        return 1;
    }
    window.attach(quickWindow);
    installDevHooks(quickWindow);
    out << "View controller created and attached to window: " << window.windowIdentity() << Qt::endl;

    // The tunnel helper's channel; activation is asked for at launch and not waited for.
    sysext->registerWith(MethodChannelMessenger::instance());
    sysext->activate();

    registerHostChannels(window, tray, out);

    // Linux has no application menu: the settings action is a shortcut of the window.
    auto *settingsShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), quickWindow);
    QObject::connect(settingsShortcut, &QShortcut::activated, &window, [&window, &out] {
        out << "AppDelegate openSettingsMenu called" << Qt::endl;
        window.openSettings();
    });

    const int code = app.exec();
    unregisterHostChannels();
    return code;
}
