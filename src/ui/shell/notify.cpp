/*
 * One process-wide poster, posting to NotificationCenter until replaced; postNotification goes
 * through it and does nothing while it is empty.
 */
#include "ui/shell/notify.h"

#include "app/bus/notificationcenter.h"

namespace zarvo {

NotificationPoster &notificationPoster()
{
    // The notification bus by default.
    static NotificationPoster poster = [](const QString &name, const QVariant &payload) {
        NotificationCenter::shared().post(name, payload);
    };
    return poster;
}

void postNotification(const QString &name, const QVariant &payload)
{
    if (const auto &poster = notificationPoster())
        poster(name, payload);
}

}  // namespace zarvo
