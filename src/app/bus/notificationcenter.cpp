/*
 * Keeps an ordered list of observer subscriptions for each notification name and delivers posts to
 * them asynchronously. subscribe creates a channel on first use and adds or replaces an observer's
 * callback. post copies each subscription into its own queued call on an internal context object.
 * unsubscribe drops an observer from every channel. Each mutating path first prunes destroyed
 * observers, so raw addresses used as keys stay unambiguous.
 */
#include "app/bus/notificationcenter.h"

#include <QMetaObject>

#include <algorithm>

namespace zarvo {

NotificationCenter &NotificationCenter::shared()
{
    // Lives until the process ends and is never destroyed: no teardown order to get wrong at exit.
    static auto *center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

// Linear search by name; the returned pointer stays valid only until another channel is added to
// m_channels.
NotificationCenter::Channel *NotificationCenter::findChannel(const QString &name)
{
    auto it = std::find_if(m_channels.begin(), m_channels.end(), [&name](const Channel &c) { return c.name == name; });
    return it == m_channels.end() ? nullptr : &*it;
}

const NotificationCenter::Channel *NotificationCenter::findChannel(const QString &name) const
{
    auto it = std::find_if(m_channels.begin(), m_channels.end(), [&name](const Channel &c) { return c.name == name; });
    return it == m_channels.end() ? nullptr : &*it;
}

void NotificationCenter::pruneDestroyed(Channel &channel)
{
    // A destroyed observer's address may be reused by a new object; drop its entries first so
    // the new object never inherits them.
    std::erase_if(channel.subscriptions, [](const Subscription &s) { return s.observer.isNull(); });
}

void NotificationCenter::subscribe(const QString &channel, QObject *observer, Callback callback)
{
    if (!observer || !callback)
        return;
    Channel *target = findChannel(channel);
    if (!target) {
        m_channels.push_back(Channel{channel, {}});
        // Taken after push_back, because adding a channel may move the existing ones.
        target = &m_channels.back();
    }
    pruneDestroyed(*target);
    for (Subscription &s : target->subscriptions) {
        // Matched by raw address: after pruning only live observers remain, so an equal address
        // means the same object.
        if (s.key == observer) {
            s.callback = std::move(callback);
            return;
        }
    }
    target->subscriptions.push_back(Subscription{observer, QPointer<QObject>(observer), std::move(callback)});
}

void NotificationCenter::unsubscribe(QObject *observer)
{
    for (Channel &channel : m_channels) {
        pruneDestroyed(channel);
        std::erase_if(channel.subscriptions, [observer](const Subscription &s) { return s.key == observer; });
    }
}

void NotificationCenter::post(const QString &channel, const QVariant &payload)
{
    Channel *target = findChannel(channel);
    if (!target)
        return;
    pruneDestroyed(*target);
    for (const Subscription &s : target->subscriptions) {
        // Each queued call carries its own copies of the guarded observer, the callback and the
        // payload, so a later subscribe, unsubscribe or replaced callback does not change this
        // delivery.
        QMetaObject::invokeMethod(
            &m_context,
            [observer = s.observer, callback = s.callback, payload]() {
                if (observer.isNull())
                    return;
                try {
                    callback(payload);
                } catch (...) {
                    // A failing observer never reaches the poster or the other observers.
                }
            },
            Qt::QueuedConnection);
    }
}

int NotificationCenter::observerCount(const QString &channel) const
{
    const Channel *target = findChannel(channel);
    if (!target)
        return 0;
    // This method is const and prunes nothing, so destroyed observers that are still stored are
    // filtered out here.
    return static_cast<int>(std::count_if(target->subscriptions.begin(), target->subscriptions.end(),
                                          [](const Subscription &s) { return !s.observer.isNull(); }));
}

}  // namespace zarvo
