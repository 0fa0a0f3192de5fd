#include "host/devhooks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

namespace zarvo {

void installDevHooks(QQuickWindow *window)
{
    if (qEnvironmentVariableIntValue("ZARVO_REPORT_FIRST_FRAME") == 1) {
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
    for (const QString &step : plan.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        bool ok = false;
        const int ms = step.left(colon).toInt(&ok);
        if (colon < 0 || !ok)
            continue;
        const QString target = step.mid(colon + 1);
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
