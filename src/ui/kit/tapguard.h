#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The guard of SafeTapGestureDetector: a tap is refused while the previous tap's handler runs
// and for guardMs after it finished.
class TapGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int guardMs READ guardMs WRITE setGuardMs NOTIFY guardMsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit TapGuard(QObject *parent = nullptr);

    int guardMs() const { return m_guardMs; }
    void setGuardMs(int ms);
    bool busy() const { return m_busy; }

    // True when the tap is accepted; the caller runs its handler and then calls end().
    Q_INVOKABLE bool begin();
    Q_INVOKABLE void end();
    // Runs an asynchronous handler under the guard; false when the tap was refused.
    QCoro::Task<bool> tap(std::function<QCoro::Task<void>()> handler);

signals:
    void guardMsChanged();
    void busyChanged();

private:
    int m_guardMs = 300;
    bool m_busy = false;
    qint64 m_readyAt = 0;
    bool m_hasTapped = false;
};

}  // namespace zarvo
