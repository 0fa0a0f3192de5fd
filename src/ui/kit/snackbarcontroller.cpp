/*
 * Drives the snack bar and the toast from one-shot timers. show() queues the text and schedules
 * pump() on a zero-delay timer. pump() shows the head of the queue for displayMs, then hides it
 * and calls itself for the next entry. The toast only replaces its text and starts a fresh hide
 * timer.
 */
#include "ui/kit/snackbarcontroller.h"

#include <algorithm>

namespace zarvo {

SnackBarController::~SnackBarController() = default;

void SnackBarController::schedule(qint64 ms, std::function<void()> callback)
{
    // Finished timers are dropped before each new one is added, so the vector keeps only timers
    // that are still pending.
    std::erase_if(m_timers, [](const std::unique_ptr<Timer> &t) { return !t->isActive(); });
    m_timers.push_back(Timer::singleShot(ms, std::move(callback)));
}

bool SnackBarController::show(const QString &text)
{
    if (m_guard) {
        // A dropped request still schedules clearing the guard, 2 s instead of the 4 s an accepted
        // one gets.
        schedule(droppedGuardMs, [this] { m_guard = false; });
        return false;
    }
    schedule(guardMs, [this] { m_guard = false; });
    m_queue.append(text);
    if (!m_visible && !m_pumpScheduled) {
        m_pumpScheduled = true;
        schedule(0, [this] { pump(); });
    }
    return true;
}

void SnackBarController::pump()
{
    m_pumpScheduled = false;
    if (m_visible || m_queue.isEmpty())
        return;
    m_text = m_queue.takeFirst();
    m_visible = true;
    m_guard = true;
    emit changed();
    schedule(displayMs, [this] {
        m_visible = false;
        emit changed();
        pump();
    });
}

void ToastController::show(const QString &text)
{
    m_text = text;
    m_visible = true;
    emit changed();
    // The new hide timer replaces the one held for the previous toast.
    m_hide = Timer::singleShot(displayMs, [this] {
        m_visible = false;
        emit changed();
    });
}

}  // namespace zarvo
