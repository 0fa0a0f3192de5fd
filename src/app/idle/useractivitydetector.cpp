/*
 * Reports each pointer, touch, tablet or gesture event on the watched object to a UserIdleManager,
 * which is the process-wide one by default, and never consumes the event.
 */
#include "app/idle/useractivitydetector.h"

#include "app/idle/useridlemanager.h"

#include <QEvent>

namespace zarvo {

UserActivityDetector::UserActivityDetector(QObject *parent) : UserActivityDetector(UserIdleManager::instance(), parent) {}

UserActivityDetector::UserActivityDetector(UserIdleManager &manager, QObject *parent) : QObject(parent), m_manager(manager)
{
}

// Only presses, moves and updates count: releases, key presses and touch ends do not restart the
// idle timer.
bool UserActivityDetector::isActivity(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

bool UserActivityDetector::eventFilter(QObject *watched, QEvent *event)
{
    if (event && isActivity(event->type()))
        m_manager.reportActivity();
    return QObject::eventFilter(watched, event);
}

}  // namespace zarvo
