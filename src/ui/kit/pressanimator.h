#pragma once

#include "app/time/time.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zarvo {

// The press behaviour of AnimatedButton. Press: the button shrinks to 95 % (the view animates
// it over 200 ms) and shows its pressed colours. 250 ms after the press the action runs only
// when that press has been released by then; a press held longer runs nothing. Release: 250 ms
// later the button grows back, 200 ms after that its colours are restored. A cancelled press
// (pointer moved away) grows back at once and runs nothing. A disabled button ignores presses.
class PressAnimator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(bool pressedColours READ pressedColours NOTIFY pressedColoursChanged)
public:
    static constexpr int actionDelayMs = 250;
    static constexpr int growBackDelayMs = 250;
    static constexpr int coloursDelayMs = 200;
    static constexpr qreal pressedScale = 0.95;

    explicit PressAnimator(QObject *parent = nullptr);
    ~PressAnimator() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    qreal scale() const { return m_scale; }
    bool pressedColours() const { return m_pressedColours; }

    Q_INVOKABLE void press();
    Q_INVOKABLE void release();
    Q_INVOKABLE void cancel();

signals:
    void enabledChanged();
    void scaleChanged();
    void pressedColoursChanged();
    // The action runs.
    void activated();

private:
    void setScale(qreal scale);
    void setPressedColours(bool on);

    bool m_enabled = true;
    bool m_down = false;
    quint64 m_pressSeq = 0;
    quint64 m_releasedSeq = 0;
    qreal m_scale = 1.0;
    bool m_pressedColours = false;
    std::unique_ptr<Timer> m_actionTimer;
    std::unique_ptr<Timer> m_growTimer;
    std::unique_ptr<Timer> m_coloursTimer;
};

}  // namespace zarvo
