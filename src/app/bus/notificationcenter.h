#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace zarvo {

// The in-process publish/subscribe bus, keyed by notification name.
//
// Delivery rules:
// - post() never calls a callback itself: each callback is queued as its own event on the
//   event loop, so a callback never runs inside post() and a failing callback does not stop
//   the others;
// - the callbacks are taken when the post is made: a subscription made later receives
//   nothing from it, and an observer that unsubscribes after the post still receives it;
// - within one post, callbacks run in subscription order; posts are delivered in post order;
// - an observer destroyed before its delivery runs is skipped, and its subscriptions go away.
class NotificationCenter
{
public:
    using Callback = std::function<void(const QVariant &payload)>;

    // The process-wide center, created on first use.
    static NotificationCenter &shared();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // One callback per observer and channel: subscribing again replaces the callback and keeps
    // the observer's first place in the order. A null observer or empty callback is ignored.
    void subscribe(const QString &channel, QObject *observer, Callback callback);
    // Removes the observer from every channel.
    void unsubscribe(QObject *observer);
    // Schedules every current callback of the channel with the payload (which may be null).
    void post(const QString &channel, const QVariant &payload = QVariant());

    // Number of live observers of a channel.
    int observerCount(const QString &channel) const;

private:
    struct Subscription {
        const QObject *key;
        QPointer<QObject> observer;
        Callback callback;
    };
    struct Channel {
        QString name;
        std::vector<Subscription> subscriptions;
    };
    Channel *findChannel(const QString &name);
    const Channel *findChannel(const QString &name) const;
    static void pruneDestroyed(Channel &channel);

    std::vector<Channel> m_channels;   // in order of first subscription
    QObject m_context;                  // receiver of the queued deliveries
};

// Notification names.
namespace Notifications {
inline const QString syncAllNotification = QStringLiteral("syncAllNotification");
inline const QString currentNetworkWasChangedNotification = QStringLiteral("currentNetworkWasChangedNotification");
inline const QString zarvoFriendlyNameWasChangedNotification = QStringLiteral("zarvoFriendlyNameWasChangedNotification");
inline const QString myDeviceWasRemovedFromNetworkNotification =
    QStringLiteral("myDeviceWasRemovedFromNetworkNotification");
inline const QString deepLinkAddDeviceNotification = QStringLiteral("deepLinkAddDeviceNotification");
inline const QString switchToSettingsTabNotification = QStringLiteral("switchToSettingsTabNotification");
inline const QString vpnTypeWasChangedNotification = QStringLiteral("vpnTypeWasChangedNotification");
inline const QString avatarScreenShouldChangeNotification = QStringLiteral("avatarScreenShouldChangeNotification");
inline const QString warningReceivedNotification = QStringLiteral("warningReceivedNotification");
inline const QString anotherDeviceRemovedNotification = QStringLiteral("anotherDeviceRemovedNotification");
inline const QString zarvoWasJoinedNotification = QStringLiteral("zarvoWasJoinedNotification");
inline const QString groupListWasUpdatedNotification = QStringLiteral("groupListWasUpdatedNotification");
inline const QString notificationWasTapedNotification = QStringLiteral("notificationWasTapedNotification");
}  // namespace Notifications

}  // namespace zarvo
