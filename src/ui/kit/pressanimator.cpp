/*
 * Drives the press feedback and delayed activation of a pressable item. press() shrinks and tints
 * the item at once, and release() grows it back and later restores its colours. activated fires
 * after actionDelayMs only if that same press was released by then.
 */
#include "ui/kit/pressanimator.h"

namespace zarvo {

PressAnimator::PressAnimator(QObject *parent) : QObject(parent) {}
PressAnimator::~PressAnimator() = default;

void PressAnimator::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Disabling the item cancels any press in progress.
    if (!enabled)
        cancel();
    emit enabledChanged();
}

void PressAnimator::setScale(qreal scale)
{
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    emit scaleChanged();
}

void PressAnimator::setPressedColours(bool on)
{
    if (on == m_pressedColours)
        return;
    m_pressedColours = on;
    emit pressedColoursChanged();
}

void PressAnimator::press()
{
    if (!m_enabled || m_down)
        return;
    m_down = true;
    // seq ties the action timer to this press. cancel() leaves m_releasedSeq unchanged, so a
    // cancelled press never activates.
    const quint64 seq = ++m_pressSeq;
    m_growTimer.reset();
    m_coloursTimer.reset();
    setScale(pressedScale);
    setPressedColours(true);
    m_actionTimer = Timer::singleShot(actionDelayMs, [this, seq] {
        if (m_releasedSeq == seq)
            emit activated();
    });
}

void PressAnimator::release()
{
    if (!m_down)
        return;
    m_down = false;
    m_releasedSeq = m_pressSeq;
    // The colours return only after the grow-back delay plus coloursDelayMs.
    m_growTimer = Timer::singleShot(growBackDelayMs, [this] {
        setScale(1.0);
        m_coloursTimer = Timer::singleShot(coloursDelayMs, [this] { setPressedColours(false); });
    });
}

void PressAnimator::cancel()
{
    if (!m_down)
        return;
    m_down = false;
    m_actionTimer.reset();
    m_growTimer.reset();
    m_coloursTimer.reset();
    setScale(1.0);
    setPressedColours(false);
}

}  // namespace zarvo
