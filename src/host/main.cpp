#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QTextStream>

// The host: one fixed window that loads the App module through the QML engine.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvonetworks"));
    QApplication::setOrganizationName(QStringLiteral("zarvonetworks"));

    QQmlApplicationEngine engine;
    // Installed layout: <prefix>/lib/zarvonetworks/qml; build tree: the build's qml folder.
    engine.addImportPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/zarvonetworks/qml")));
    engine.addImportPath(QStringLiteral(ZARVO_BUILD_QML_DIR));
    if (const QByteArray extra = qgetenv("ZARVO_QML_DIR"); !extra.isEmpty())
        engine.addImportPath(QString::fromLocal8Bit(extra));

    const QByteArray window = R"(
import QtQuick
import QtQuick.Window
import ZarvoNetworks.App
Window {
    width: 400; height: 680
    minimumWidth: 400; maximumWidth: 400
    minimumHeight: 680; maximumHeight: 680
    visible: true
    title: "ZarvoNetworks"
    AppRoot { anchors.fill: parent }
}
)";
    engine.loadData(window, QUrl(QStringLiteral("qrc:/zarvonetworks/host/MainWindow.qml")));
    if (engine.rootObjects().isEmpty()) {
        QTextStream(stderr) << "zarvonetworks: the App module could not be loaded\n";
        return 1;
    }
    return app.exec();
}
