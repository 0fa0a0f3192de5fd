#pragma once

#include <QEvent>
#include <QObject>

namespace zarvo {

class UserIdleManager;

// An event filter that reports every pointer event (press, move, wheel, touch, gestures) of
// the object it is installed on (a window or the content item of a screen) to the idle
// manager, and lets the event through unchanged.
class UserActivityDetector : public QObject
{
    Q_OBJECT
public:
    explicit UserActivityDetector(QObject *parent = nullptr);
    UserActivityDetector(UserIdleManager &manager, QObject *parent = nullptr);

    // Whether an event of this type counts as user activity.
    static bool isActivity(QEvent::Type type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserIdleManager &m_manager;
};

}  // namespace zarvo
