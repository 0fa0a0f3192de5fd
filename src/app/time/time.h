#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace zarvo {

// The one source of time for the whole application: the clock and every timer go through
// it. Production uses the system clock and QTimer; tests install a VirtualTime that fires
// due timers in order when the test advances it.
class TimeSource
{
public:
    virtual ~TimeSource() = default;
    // Milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    // Runs `callback` once after `delayMs` (0 or less: on the next turn of the clock).
    // Returns an identifier for cancel().
    virtual quint64 schedule(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancel(quint64 id) = 0;
};

namespace Time {
TimeSource &source();
// Installs another source (tests); nullptr restores the system source.
void setSource(TimeSource *source);
qint64 nowMs();
// The current time as a local date-time.
QDateTime now();
}  // namespace Time

// A single-shot or periodic timer on the time source. Cancelled when destroyed or stopped.
class Timer
{
public:
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    static std::unique_ptr<Timer> singleShot(qint64 delayMs, std::function<void()> callback);
    static std::unique_ptr<Timer> periodic(qint64 intervalMs, std::function<void()> callback);

    void stop();
    bool isActive() const { return m_state->active; }

private:
    struct State {
        bool active = true;
        bool periodic = false;
        qint64 interval = 0;
        quint64 id = 0;
        std::function<void()> callback;
    };
    explicit Timer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    static void arm(const std::shared_ptr<State> &state);
    std::shared_ptr<State> m_state;
};

// `co_await delayFor(ms)` suspends the coroutine for `ms` on the time source.
struct DelayAwaiter {
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        Time::source().schedule(ms, [handle]() { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
inline DelayAwaiter delayFor(qint64 ms) { return DelayAwaiter{ms}; }

}  // namespace zarvo
