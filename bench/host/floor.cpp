// A bare Qt Quick window with one Text: the floor beside which the host's start-up is measured.
// Prints "first-frame-epoch-ms <n>" at its first frame, as the host does with
// ZARVO_REPORT_FIRST_FRAME=1.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Window
Window { width: 400; height: 680; visible: true; Text { anchors.centerIn: parent; text: "floor" } }
)");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection] {
        QObject::disconnect(*connection);
        QTextStream(stdout) << "first-frame-epoch-ms " << QDateTime::currentMSecsSinceEpoch() << Qt::endl;
    });
    return app.exec();
}
