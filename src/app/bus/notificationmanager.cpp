/*
 * Holds a process-wide queue of notification action maps and drains it newest first, asking the
 * host to show its popover once for each entry whose action is text.
 */
#include "app/bus/notificationmanager.h"

#include "platform/channels/methodchannel.h"

namespace zarvo {

NotificationManager &NotificationManager::instance()
{
    static NotificationManager manager;
    return manager;
}

QCoro::Task<int> NotificationManager::executeNotificationsAction()
{
    int shown = 0;
    // Checked on every round, so entries added while a call is awaited are drained too.
    while (!m_pending.isEmpty()) {
        const QVariantMap entry = m_pending.takeLast();
        const QVariant action = entry.value(QStringLiteral("action"));
        if (action.typeId() != QMetaType::QString || action.toString().isEmpty())
            continue;
        ++shown;
        // The answer does not matter; a failure is ignored.
        co_await MethodChannelMessenger::instance().invokeMethod(channels::tunnel, QStringLiteral("showPopover"));
    }
    co_return shown;
}

}  // namespace zarvo
