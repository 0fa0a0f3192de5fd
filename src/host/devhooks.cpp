/*
 * Installs optional development aids on the host's window, each switched on by an environment
 * variable or the --scene argument. The scene hook ends the process once the App reports a scene's
 * outcome. A one-time report prints when the first frame is shown, and a timer plan saves window
 * pictures and can quit. installDevHooks sets everything up once, and the rest runs from the event
 * loop.
 */
#include "host/devhooks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

namespace zarvo {

namespace {

// Takes the scene's picture when the App's root view reports it reached (signals of AppRoot,
// connected by name: the host does not link the App).
class SceneHook : public QObject
{
    Q_OBJECT
public:
    // Parenting to the window ties the hook, and the watchdog timer that uses it as context, to
    // the window's lifetime. The name-based connects are checked only at run time, so if the root
    // lacks these signals, only the watchdog can end the scene.
    SceneHook(QQuickWindow *window, QObject *root) : QObject(window), m_window(window)
    {
        connect(root, SIGNAL(sceneReached(QString)), this, SLOT(onReached(QString)));
        connect(root, SIGNAL(sceneFailed(QString)), this, SLOT(onFailed(QString)));
        // An unset variable gives 60000 ms; a set but non-numeric value reads as 0, so the
        // watchdog fires at once.
        const int timeoutMs = qEnvironmentVariableIsSet("ZARVO_SCENE_TIMEOUT_MS")
                                  ? qEnvironmentVariableIntValue("ZARVO_SCENE_TIMEOUT_MS") : 60000;
        // A development aid only: a real-time watchdog is fine here.
        QTimer::singleShot(timeoutMs, this, [this] { onFailed(QStringLiteral("the scene did not reach its state in time")); });
    }

private slots:
    void onReached(const QString &name)
    {
        const QString target = qEnvironmentVariable("ZARVO_SCENE_PICTURE");
        // Without ZARVO_SCENE_PICTURE no picture is taken; a failed save turns the success into a
        // failure with exit code 3.
        if (!target.isEmpty() && !m_window->grabWindow().save(target)) {
            onFailed(QStringLiteral("could not save ") + target);
            return;
        }
        QTextStream(stdout) << "scene-reached " << name << Qt::endl;
        QCoreApplication::exit(0);
    }
    void onFailed(const QString &reason)
    {
        QTextStream(stderr) << "scene failed: " << reason << Qt::endl;
        QCoreApplication::exit(3);
    }

private:
    QQuickWindow *m_window;
};

void installSceneHook(QQuickWindow *window)
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("--scene")))
        return;
    QObject *root = window->findChild<QObject *>(QStringLiteral("appRoot"));
    if (!root) {
        QTextStream(stderr) << "scene failed: no App root view" << Qt::endl;
        // The exit is deferred to the event loop, since QCoreApplication::exit does nothing while
        // no loop is running yet.
        QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
        return;
    }
    // The window owns the hook as its parent.
    new SceneHook(window, root);
}

}  // namespace

void installDevHooks(QQuickWindow *window)
{
    installSceneHook(window);
    if (qEnvironmentVariableIntValue("ZARVO_REPORT_FIRST_FRAME") == 1) {
        // The connection handle is shared into the lambda so the lambda can disconnect itself on
        // the first frameSwapped and print the time only once.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection] {
            QObject::disconnect(*connection);
            QTextStream(stdout) << "first-frame-epoch-ms " << QDateTime::currentMSecsSinceEpoch() << Qt::endl;
        });
    }
    const QString plan = qEnvironmentVariable("ZARVO_SCREENSHOT_PLAN");
    if (plan.isEmpty())
        return;
    // A development aid only: real-time timers are fine here.
    QPointer<QQuickWindow> weak(window);
    // Each step is "<ms>:<target>". A step without a colon, or with a non-numeric delay, is
    // skipped. Delays all count from this call, not from the previous step.
    for (const QString &step : plan.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        bool ok = false;
        const int ms = step.left(colon).toInt(&ok);
        if (colon < 0 || !ok)
            continue;
        const QString target = step.mid(colon + 1);
        // The window is the timer's context, so pending steps are dropped with it; "quit" ends the
        // application instead of saving a picture.
        QTimer::singleShot(ms, window, [weak, target] {
            if (target == QLatin1String("quit")) {
                QCoreApplication::quit();
                return;
            }
            if (weak) {
                const bool saved = weak->grabWindow().save(target);
                QTextStream(stdout) << (saved ? "saved " : "could not save ") << target << Qt::endl;
            }
        });
    }
}

}  // namespace zarvo

#include "devhooks.moc"
