/*
 * Shows an approval dialog while polling a supplied check until it answers "activated" or the user
 * cancels. run opens the dialog, starts a periodic timer that calls poll, and awaits the closed
 * signal, whose flag becomes its result. finish is where the timer stops, the callbacks are
 * cleared and openChanged and closed are emitted. While one run is open, another returns false at
 * once.
 */
#include "ui/kit/approvalcontroller.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace zarvo {

ApprovalController::~ApprovalController()
{
    if (m_open)
        finish(false);
}

QCoro::Task<bool> ApprovalController::run(Check check, OpenSettings openSettings)
{
    if (m_open)
        co_return false;
    m_check = std::move(check);
    m_openSettings = std::move(openSettings);
    m_open = true;
    emit openChanged();
    m_timer = Timer::periodic(pollMs, [this] { poll(); });
    QPointer<ApprovalController> self(this);
    // If this object is gone by the time the wait ends, the result is false.
    const bool approved = co_await qCoro(this, &ApprovalController::closed);
    co_return self ? approved : false;
}

QCoro::Task<void> ApprovalController::poll()
{
    // m_checking stops timer ticks from starting a second check while one is pending; the check is
    // copied so that finish clearing m_check leaves the running call intact.
    if (m_checking || !m_check)
        co_return;
    m_checking = true;
    QPointer<ApprovalController> self(this);
    const Check check = m_check;
    const QString answer = co_await check();
    if (!self)
        co_return;
    m_checking = false;
    // An answer arriving after cancel is ignored because m_open is already false.
    if (m_open && answer == QLatin1String("activated"))
        finish(true);
}

void ApprovalController::cancel()
{
    if (m_open)
        finish(false);
}

void ApprovalController::openSettingsPressed()
{
    if (!m_open || !m_openSettings)
        return;
    m_openSettings();  // not awaited: the dialog stays open
}

void ApprovalController::finish(bool approved)
{
    m_timer.reset();
    m_open = false;
    m_check = {};
    m_openSettings = {};
    emit openChanged();
    emit closed(approved);
}

}  // namespace zarvo
