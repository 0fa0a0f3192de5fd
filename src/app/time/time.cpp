/*
 * Implements the application clock. The Time functions route to the installed source, or to a
 * QTimer-backed system source when none is installed. Timer keeps its settings in a shared State
 * and schedules on the current source. Each scheduled callback holds only a weak reference to that
 * State, so a callback still pending after its Timer is destroyed finds nothing and returns.
 * Periodic timers re-arm themselves before running their callback.
 */
#include "app/time/time.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <limits>
#include <QTimer>

namespace zarvo {

namespace {

class SystemTimeSource final : public TimeSource
{
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

    quint64 schedule(qint64 delayMs, std::function<void()> callback) override
    {
        const quint64 id = ++m_next;
        // Owned by the application, so that timers still pending when it ends go with it.
        QCoreApplication *app = QCoreApplication::instance();
        // The app is made the parent only on its own thread, because a QObject's parent must live
        // on the same thread. Elsewhere the timer has no parent.
        auto *timer = new QTimer(app && app->thread() == QThread::currentThread() ? app : nullptr);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        m_timers.insert(id, timer);
        // Drops the map entry when the timer is deleted by any route, so m_timers never holds a
        // dangling pointer.
        QObject::connect(timer, &QObject::destroyed, [this, id] { m_timers.remove(id); });
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, cb = std::move(callback)]() {
            m_timers.remove(id);
            // deleteLater rather than delete, because this runs inside the timer's own signal.
            timer->deleteLater();
            cb();
        });
        // A negative delay becomes 0. Anything beyond INT_MAX milliseconds (about 24.8 days) is
        // cut to that value.
        timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(quint64 id) override
    {
        // take removes the entry. An unknown or already-fired id does nothing.
        if (QTimer *timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    quint64 m_next = 0;
    QHash<quint64, QTimer *> m_timers;
};

TimeSource *g_source = nullptr;

SystemTimeSource &systemSource()
{
    static SystemTimeSource s;
    return s;
}

}  // namespace

namespace Time {
TimeSource &source() { return g_source ? *g_source : systemSource(); }
void setSource(TimeSource *s) { g_source = s; }
qint64 nowMs() { return source().nowMs(); }
QDateTime now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
}  // namespace Time

Timer::~Timer() { stop(); }

std::unique_ptr<Timer> Timer::singleShot(qint64 delayMs, std::function<void()> callback)
{
    auto state = std::make_shared<State>();
    state->interval = delayMs;
    state->callback = std::move(callback);
    arm(state);
    return std::unique_ptr<Timer>(new Timer(state));
}

std::unique_ptr<Timer> Timer::periodic(qint64 intervalMs, std::function<void()> callback)
{
    auto state = std::make_shared<State>();
    state->periodic = true;
    // An interval of 0 or less becomes 1 ms, so a periodic timer never refires at the same
    // instant.
    state->interval = std::max<qint64>(intervalMs, 1);
    state->callback = std::move(callback);
    arm(state);
    return std::unique_ptr<Timer>(new Timer(state));
}

void Timer::arm(const std::shared_ptr<State> &state)
{
    std::weak_ptr<State> weak = state;
    state->id = Time::source().schedule(state->interval, [weak]() {
        auto s = weak.lock();
        if (!s || !s->active)
            return;
        if (s->periodic)
            arm(s);
        else
            s->active = false;
        // Keep the callback alive even if the timer is destroyed from inside it.
        auto callback = s->callback;
        callback();
    });
}

void Timer::stop()
{
    // Cancels at most once. A fired single-shot is already inactive, so its stale id is never
    // cancelled.
    if (m_state->active) {
        m_state->active = false;
        Time::source().cancel(m_state->id);
    }
}

}  // namespace zarvo
