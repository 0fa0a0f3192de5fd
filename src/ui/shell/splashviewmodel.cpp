/*
 * start() arms two single-shot timers, one turning on fullLogoShown and one emitting handOver;
 * stop() halts both.
 */
#include "ui/shell/splashviewmodel.h"

namespace zarvo {

SplashViewModel::SplashViewModel(QObject *parent) : QObject(parent) {}
SplashViewModel::~SplashViewModel() = default;

void SplashViewModel::start()
{
    // A later start() does nothing while the timers exist, also after stop(), since stop() keeps
    // them.
    if (m_logoTimer || m_handOverTimer)
        return;
    m_logoTimer = Timer::singleShot(logoAfterMs, [this] {
        m_fullLogo = true;
        emit fullLogoShownChanged();
    });
    m_handOverTimer = Timer::singleShot(handOverAfterMs, [this] { emit handOver(); });
}

void SplashViewModel::stop()
{
    if (m_logoTimer)
        m_logoTimer->stop();
    if (m_handOverTimer)
        m_handOverTimer->stop();
}

}  // namespace zarvo
