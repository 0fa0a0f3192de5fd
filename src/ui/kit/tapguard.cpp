#include "ui/kit/tapguard.h"

#include "app/time/time.h"

namespace zarvo {

TapGuard::TapGuard(QObject *parent) : QObject(parent) {}

void TapGuard::setGuardMs(int ms)
{
    if (ms == m_guardMs)
        return;
    m_guardMs = ms;
    emit guardMsChanged();
}

bool TapGuard::begin()
{
    if (m_busy || (m_hasTapped && Time::nowMs() < m_readyAt))
        return false;
    m_busy = true;
    emit busyChanged();
    return true;
}

void TapGuard::end()
{
    if (!m_busy)
        return;
    m_busy = false;
    m_hasTapped = true;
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

}  // namespace zarvo
