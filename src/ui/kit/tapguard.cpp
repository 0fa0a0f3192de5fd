/*
 * Refuses a tap while the previous one runs and for guardMs after it ends. begin() sets busy;
 * end() clears it and stamps the time from which taps are accepted again. tap() wraps a C++
 * coroutine handler between the two. tapHandler() calls a QML function, and holdFor() decides what
 * ends the hold: a promise settling (through this object's own end method), a view model's busy
 * property turning false or the model being destroyed, or else an immediate end().
 */
#include "ui/kit/tapguard.h"

#include "app/time/time.h"

#include <QJSEngine>
#include <QMetaProperty>
#include <QtDebug>

namespace zarvo {

TapGuard::TapGuard(QObject *parent) : QObject(parent)
{
    // The promise callbacks made in holdFor wrap this object; the script engine never owns it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

void TapGuard::setGuardMs(int ms)
{
    if (ms == m_guardMs)
        return;
    m_guardMs = ms;
    emit guardMsChanged();
}

bool TapGuard::begin()
{
    // Until some tap has ended, only busy can refuse a tap.
    if (m_busy || (m_hasTapped && Time::nowMs() < m_readyAt))
        return false;
    m_busy = true;
    emit busyChanged();
    return true;
}

void TapGuard::end()
{
    // A second end() while not busy changes nothing, so it does not restart the guard window.
    if (!m_busy)
        return;
    m_busy = false;
    m_hasTapped = true;
    // With guardMs 300 and an end at 1000 ms, begin() refuses until nowMs() reaches 1300.
    m_readyAt = Time::nowMs() + m_guardMs;
    emit busyChanged();
}

QCoro::Task<bool> TapGuard::tap(std::function<QCoro::Task<void>()> handler)
{
    if (!begin())
        co_return false;
    if (handler)
        co_await handler();
    end();
    co_return true;
}

bool TapGuard::tapHandler(const QJSValue &handler)
{
    if (!begin())
        return false;
    const QJSValue work = handler.isCallable() ? handler.call() : QJSValue();
    if (work.isError())
        qWarning().noquote() << "tap handler failed:" << work.toString();
    holdFor(work);
    return true;
}

void TapGuard::holdFor(const QJSValue &work)
{
    if (work.isError()) {
        end();
        return;
    }
    if (QObject *model = work.toQObject(); model && holdWhileBusy(model))
        return;
    const QJSValue then = work.isObject() ? work.property(QStringLiteral("then")) : QJSValue();
    QJSEngine *engine = qjsEngine(this);
    if (then.isCallable() && engine) {
        // end is fetched through the script wrapper of this object, so one callable serves as both
        // the fulfil and the reject handler.
        const QJSValue settled = engine->newQObject(this).property(QStringLiteral("end"));
        then.callWithInstance(work, {settled, settled});
        return;
    }
    end();
}

bool TapGuard::holdWhileBusy(QObject *model)
{
    const QMetaObject *meta = model->metaObject();
    const int index = meta->indexOfProperty("busy");
    if (index < 0)
        return false;
    const QMetaProperty busy = meta->property(index);
    // A model that is not busy now, or whose busy property has no notify signal to wait on, falls
    // through to the promise check.
    if (!busy.hasNotifySignal() || !busy.read(model).toBool())
        return false;
    m_heldModel = model;
    // The notify signal is only known at run time, so the slot is connected by meta method rather
    // than by member pointer.
    const int slot = staticMetaObject.indexOfSlot("heldBusyChanged()");
    m_heldBusy = connect(model, busy.notifySignal(), this, staticMetaObject.method(slot));
    m_heldGone = connect(model, &QObject::destroyed, this, [this] { releaseHeldModel(); });
    return true;
}

void TapGuard::heldBusyChanged()
{
    // The hold ends only when busy reads false or the model pointer has become null.
    if (m_heldModel && m_heldModel->property("busy").toBool())
        return;
    releaseHeldModel();
}

void TapGuard::releaseHeldModel()
{
    disconnect(m_heldBusy);
    disconnect(m_heldGone);
    m_heldModel = nullptr;
    end();
}

}  // namespace zarvo
