#pragma once

#include <QList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The queue of pending notification actions (JSON-like maps).
class NotificationManager
{
public:
    static NotificationManager &instance();

    void addPendingAction(const QVariantMap &action) { m_pending.append(action); }
    const QList<QVariantMap> &pendingActions() const { return m_pending; }

    // Empties the queue, last entry first; for every entry whose "action" is a non-empty text,
    // asks the host to show the main window ("showPopover" on "zarvonetworks_tunnel").
    // A failing call is ignored. Returns how many entries asked for the window.
    QCoro::Task<int> executeNotificationsAction();

private:
    QList<QVariantMap> m_pending;
};

}  // namespace zarvo
