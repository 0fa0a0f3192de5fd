#pragma once

#include "app/time/time.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zarvo {

// The splash screen's timing: at 1.5 s the full logo replaces the small mark (the view fades it
// in over fadeMs), at 3.5 s the screen asks to be replaced by onboarding. Both timers start
// with start() (the view calls it when it is created) and stop when the model is destroyed.
class SplashViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool fullLogoShown READ fullLogoShown NOTIFY fullLogoShownChanged)
    Q_PROPERTY(int switchMs READ switchMs CONSTANT)
    Q_PROPERTY(int fadeMs READ fadeMs CONSTANT)
public:
    static constexpr int logoAfterMs = 1500;
    static constexpr int handOverAfterMs = 3500;

    explicit SplashViewModel(QObject *parent = nullptr);
    ~SplashViewModel() override;

    bool fullLogoShown() const { return m_fullLogo; }
    int switchMs() const { return 300; }
    int fadeMs() const { return 800; }

    Q_INVOKABLE void start();
    // The view is gone: nothing is handed over any more.
    Q_INVOKABLE void stop();

signals:
    void fullLogoShownChanged();
    // Time to replace the splash with the onboarding screen.
    void handOver();

private:
    bool m_fullLogo = false;
    std::unique_ptr<Timer> m_logoTimer;
    std::unique_ptr<Timer> m_handOverTimer;
};

}  // namespace zarvo
