/*
 * Watches pointer events on their way to the content without consuming them.
 * childMouseEventFilter() sees events headed for child items, and event() sees those reaching this
 * item; both hand them to observe(). observe() skips an event it has already counted and maps the
 * event type to a kind. It also tracks the press position and the pinch state. report() then tells
 * the idle manager and emits activity with the tag.
 */
#include "ui/kit/useractivityarea.h"

#include "app/idle/useridlemanager.h"

#include <QEventPoint>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QPointerEvent>
#include <QStyleHints>

namespace zarvo {

UserActivityArea::UserActivityArea(QQuickItem *parent) : QQuickItem(parent), m_manager(&UserIdleManager::instance())
{
    // Filtering child mouse events lets events for the content be seen before the children get
    // them.
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setAcceptTouchEvents(true);
}

void UserActivityArea::setTag(const QString &tag)
{
    if (tag == m_tag)
        return;
    m_tag = tag;
    emit tagChanged();
}

void UserActivityArea::report(const QString &reason)
{
    m_manager->reportActivity();
    emit activity(reason, m_tag);
}

bool UserActivityArea::childMouseEventFilter(QQuickItem *, QEvent *event)
{
    observe(event);
    return false;  // the child gets the event unchanged
}

bool UserActivityArea::event(QEvent *event)
{
    observe(event);
    // The default handlers ignore pointer events, so they go on to the items beneath.
    const bool handled = QQuickItem::event(event);
    // Native gestures are ignored explicitly after the default handler so they too go on to the
    // items beneath.
    if (event->type() == QEvent::NativeGesture)
        event->ignore();
    return handled;
}

void UserActivityArea::observe(QEvent *event)
{
    if (!event || !event->isPointerEvent())
        return;
    auto *pointer = static_cast<QPointerEvent *>(event);
    // A child that ignores an event hands it on to this item: count it once.
    if (pointer == m_lastEvent && pointer->type() == m_lastType && pointer->timestamp() == m_lastTimestamp)
        return;
    m_lastEvent = pointer;
    m_lastType = pointer->type();
    m_lastTimestamp = pointer->timestamp();
    // An event without points uses the origin as its position.
    const QPointF at = pointer->pointCount() > 0 ? pointer->point(0).scenePosition() : QPointF();

    QString kind;
    switch (pointer->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        kind = QStringLiteral("down");
        m_pressed = true;
        m_pressAt = at;
        break;
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::TouchUpdate:
    case QEvent::TabletMove:
        kind = QStringLiteral("move");
        break;
    case QEvent::Wheel:
        kind = QStringLiteral("signal");
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TabletRelease: {
        // With a start-drag distance of 10, a release 6 px right and 3 px down of the press
        // (Manhattan length 9) is a tap; one 8 px right and 5 px down (13) reports nothing.
        const bool near = (at - m_pressAt).manhattanLength() <= QGuiApplication::styleHints()->startDragDistance();
        if (m_pressed && near)
            kind = QStringLiteral("tap");
        // m_pressed is cleared on every release, so a later release without a new press is never a
        // tap.
        m_pressed = false;
        break;
    }
    case QEvent::NativeGesture: {
        const auto type = static_cast<QNativeGestureEvent *>(event)->gestureType();
        if (type == Qt::ZoomNativeGesture) {
            // The first zoom step after a begin, an end or construction reports scaleStart; the
            // ones after it report scaleUpdate.
            kind = m_scaling ? QStringLiteral("scaleUpdate") : QStringLiteral("scaleStart");
            m_scaling = true;
        } else if (type == Qt::BeginNativeGesture || type == Qt::EndNativeGesture) {
            m_scaling = false;
        }
        break;
    }
    default:
        break;
    }
    if (!kind.isEmpty())
        report(kind);
}

}  // namespace zarvo
