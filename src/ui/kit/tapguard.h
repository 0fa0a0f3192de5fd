#pragma once

#include <QJSValue>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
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

    // The same hold for QML: runs handler() under the guard and keeps holding while the work it
    // hands back runs:
    //  - a promise (anything with a then() method): until it settles, fulfilled or rejected;
    //  - an object with a `busy` property that is true (a view model): until it turns false or
    //    the object goes away;
    //  - anything else: until the handler returns.
    // Then the guardMs follow. False when the tap was refused.
    Q_INVOKABLE bool tapHandler(const QJSValue &handler);

signals:
    void guardMsChanged();
    void busyChanged();

private slots:
    void heldBusyChanged();

private:
    void holdFor(const QJSValue &work);
    bool holdWhileBusy(QObject *model);
    void releaseHeldModel();

    int m_guardMs = 300;
    QPointer<QObject> m_heldModel;
    QMetaObject::Connection m_heldBusy;
    QMetaObject::Connection m_heldGone;
    bool m_busy = false;
    qint64 m_readyAt = 0;
    bool m_hasTapped = false;
};

}  // namespace zarvo
