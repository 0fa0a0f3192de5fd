#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zarvo {

class UserIdleManager;

// The user-activity wrapper for QML: a transparent item around a screen's content that reports
// every pointer event inside it to the idle manager and lets the event through unchanged (the
// content and the items beneath still get it). Reported kinds: "down" (press, touch or pen
// down), "move" (pointer or touch move, with or without a button), "signal" (scroll wheel),
// "tap" (a release near its press), "scaleStart" and "scaleUpdate" (a pinch on a touchpad).
//   UserActivityArea { anchors.fill: parent; tag: "avatar_vpn"; <content> }
// A screen reports activity of its own (a button that opens the chat) with report(reason).
class UserActivityArea : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tag READ tag WRITE setTag NOTIFY tagChanged)
public:
    explicit UserActivityArea(QQuickItem *parent = nullptr);

    QString tag() const { return m_tag; }
    void setTag(const QString &tag);

    // Uses this manager instead of the process-wide one (tests).
    void setManager(UserIdleManager &manager) { m_manager = &manager; }

    // Reports activity for a reason of the screen's own; emits activity(reason, tag).
    Q_INVOKABLE void report(const QString &reason);

signals:
    void tagChanged();
    // Every report: the kind of pointer event (or the screen's reason) and the wrapper's tag.
    void activity(const QString &kind, const QString &tag);

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void observe(QEvent *event);

    QString m_tag;
    UserIdleManager *m_manager;
    QPointF m_pressAt;
    bool m_pressed = false;
    bool m_scaling = false;
    const QEvent *m_lastEvent = nullptr;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
};

}  // namespace zarvo
