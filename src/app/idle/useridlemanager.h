#pragma once

#include "app/time/time.h"

#include <functional>
#include <memory>
#include <vector>

namespace zarvo {

// Detects that the user has been idle: after 90 seconds on the time seam without reported
// activity the idle callbacks run once; the next activity runs the active callbacks once.
// Callbacks are registered as handles and unregistered by the same handle.
class UserIdleManager
{
public:
    using Callback = std::function<void()>;
    using CallbackHandle = std::shared_ptr<const Callback>;
    static constexpr qint64 idleTimeoutMs = 90'000;

    // The process-wide manager, created on first use.
    static UserIdleManager &instance();

    UserIdleManager() = default;
    UserIdleManager(const UserIdleManager &) = delete;
    UserIdleManager &operator=(const UserIdleManager &) = delete;

    // Clears the idle flag and restarts the idle timer.
    void startMonitoring();
    // Wakes an idle user (active callbacks) and restarts the idle timer in every case.
    void reportActivity();

    void registerIdleCallback(CallbackHandle callback);
    void registerActiveCallback(CallbackHandle callback);
    void unregisterIdleCallback(const CallbackHandle &callback);
    void unregisterActiveCallback(const CallbackHandle &callback);

    bool isIdle() const { return m_idle; }
    bool isMonitoring() const { return m_timer && m_timer->isActive(); }

private:
    void restartTimer();
    void becomeIdle();
    static void callAll(const std::vector<CallbackHandle> &callbacks);

    std::unique_ptr<Timer> m_timer;
    bool m_idle = false;
    std::vector<CallbackHandle> m_idleCallbacks;
    std::vector<CallbackHandle> m_activeCallbacks;
};

// What a screen adds to itself to take part in idle detection: it keeps the screen's own idle
// and active callbacks so that exactly those are registered and unregistered. Destroying it
// unregisters them, so a closed screen is never called back.
class UserIdleDetection
{
public:
    explicit UserIdleDetection(UserIdleManager &manager = UserIdleManager::instance());
    virtual ~UserIdleDetection();
    UserIdleDetection(const UserIdleDetection &) = delete;
    UserIdleDetection &operator=(const UserIdleDetection &) = delete;

    // Registers this screen's callbacks (replacing any earlier ones) and starts monitoring.
    void enableIdleDetection();
    // Unregisters this screen's callbacks; the idle timer keeps running.
    void disableIdleDetection();
    void reportUserActivity();

    virtual void onUserIdle() {}
    virtual void onUserActive() {}

private:
    UserIdleManager &m_manager;
    UserIdleManager::CallbackHandle m_idleCallback;
    UserIdleManager::CallbackHandle m_activeCallback;
};

}  // namespace zarvo
