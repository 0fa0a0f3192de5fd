/*
 * Tracks user idleness with one single-shot timer on the Time seam. Starting monitoring or
 * reporting activity rearms the timer, and its expiry sets the idle flag and runs the idle
 * callbacks. The next reported activity then runs the active callbacks. UserIdleDetection owns one
 * screen's pair of callback handles: it registers them when enabled and unregisters them when
 * disabled or destroyed.
 */
#include "app/idle/useridlemanager.h"

#include <algorithm>

namespace zarvo {

UserIdleManager &UserIdleManager::instance()
{
    // Lives until the process ends and is never destroyed: its timer must not be cancelled on
    // a time source that static destruction has already taken down.
    static auto *manager = new UserIdleManager;
    return *manager;
}

void UserIdleManager::startMonitoring()
{
    m_idle = false;
    restartTimer();
}

void UserIdleManager::restartTimer()
{
    // Each call replaces m_timer with a fresh single-shot, so the 90-second count starts from the
    // latest call.
    m_timer = Timer::singleShot(idleTimeoutMs, [this]() { becomeIdle(); });
}

void UserIdleManager::becomeIdle()
{
    // The flag keeps a second expiry from running the idle callbacks again.
    if (m_idle)
        return;
    m_idle = true;
    callAll(m_idleCallbacks);
}

void UserIdleManager::reportActivity()
{
    if (m_idle) {
        m_idle = false;
        callAll(m_activeCallbacks);
    }
    restartTimer();
}

void UserIdleManager::callAll(const std::vector<CallbackHandle> &callbacks)
{
    // A copy, so a callback that changes the registrations cannot disturb the walk.
    const std::vector<CallbackHandle> snapshot = callbacks;
    for (const CallbackHandle &callback : snapshot) {
        try {
            // Both the handle and the function it holds are checked, so null or empty entries are
            // skipped.
            if (callback && *callback)
                (*callback)();
        } catch (...) {
            // Swallowed; the next callback runs.
        }
    }
}

void UserIdleManager::registerIdleCallback(CallbackHandle callback)
{
    // There is no duplicate check: a handle registered twice runs twice, and std::erase removes
    // every copy of it.
    if (callback)
        m_idleCallbacks.push_back(std::move(callback));
}

void UserIdleManager::registerActiveCallback(CallbackHandle callback)
{
    if (callback)
        m_activeCallbacks.push_back(std::move(callback));
}

void UserIdleManager::unregisterIdleCallback(const CallbackHandle &callback)
{
    std::erase(m_idleCallbacks, callback);
}

void UserIdleManager::unregisterActiveCallback(const CallbackHandle &callback)
{
    std::erase(m_activeCallbacks, callback);
}

UserIdleDetection::UserIdleDetection(UserIdleManager &manager) : m_manager(manager) {}

UserIdleDetection::~UserIdleDetection() { disableIdleDetection(); }

void UserIdleDetection::enableIdleDetection()
{
    // Unregisters the earlier handles first, so enabling twice never leaves two registrations for
    // this screen.
    disableIdleDetection();
    m_idleCallback = std::make_shared<const UserIdleManager::Callback>([this]() { onUserIdle(); });
    m_activeCallback = std::make_shared<const UserIdleManager::Callback>([this]() { onUserActive(); });
    m_manager.registerIdleCallback(m_idleCallback);
    m_manager.registerActiveCallback(m_activeCallback);
    m_manager.startMonitoring();
}

void UserIdleDetection::disableIdleDetection()
{
    if (m_idleCallback)
        m_manager.unregisterIdleCallback(m_idleCallback);
    if (m_activeCallback)
        m_manager.unregisterActiveCallback(m_activeCallback);
    m_idleCallback.reset();
    m_activeCallback.reset();
}

void UserIdleDetection::reportUserActivity() { m_manager.reportActivity(); }

}  // namespace zarvo
