/*
 * Implements a clock for tests that moves only when told to. Timers wait in a map ordered by due
 * time and sequence; advance() runs the due ones in that order, setting the clock to each due time
 * and delivering posted Qt events between runs. The constructor installs it as the time source and
 * the destructor restores the system source, so its lifetime bounds the virtual clock.
 */
#include "app/time/virtualtime.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace zarvo {

VirtualTime::VirtualTime(qint64 startMs) : m_now(startMs) { Time::setSource(this); }

VirtualTime::~VirtualTime() { Time::setSource(nullptr); }

quint64 VirtualTime::schedule(qint64 delayMs, std::function<void()> callback)
{
    const quint64 id = ++m_next;
    // A negative delay counts as 0. The id also serves as the sequence, so timers due at the same
    // time fire in scheduling order.
    m_queue.emplace(std::make_pair(m_now + std::max<qint64>(delayMs, 0), id), std::make_pair(id, std::move(callback)));
    return id;
}

void VirtualTime::cancel(quint64 id)
{
    // A linear scan, since the map is keyed by due time rather than by id. An unknown id does
    // nothing.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->second.first == id) {
            m_queue.erase(it);
            return;
        }
    }
}

void VirtualTime::drain()
{
    if (!QCoreApplication::instance())
        return;
    // A few rounds: delivering one event may post another.
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void VirtualTime::advance(qint64 ms)
{
    // The target is fixed before any timer fires. Timers that callbacks schedule inside the window
    // still fire within this call.
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    drain();
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto node = m_queue.extract(m_queue.begin());
        // max keeps the clock from moving backwards when a callback scheduled something at the
        // current time.
        m_now = std::max(m_now, node.key().first);
        node.mapped().second();
        drain();
    }
    m_now = target;
    drain();
}

bool VirtualTime::advanceUntil(const std::function<bool()> &done, qint64 limitMs, qint64 stepMs)
{
    drain();
    qint64 passed = 0;
    while (!done()) {
        if (passed >= limitMs)
            return false;
        advance(stepMs);
        // Example: limitMs 100 and stepMs 10 advance at most 10 times, 100 ms in all, checking
        // done() up to 11 times.
        passed += stepMs;
    }
    return true;
}

}  // namespace zarvo
