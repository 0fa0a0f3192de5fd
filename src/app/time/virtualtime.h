#pragma once

#include "app/time/time.h"

#include <map>
#include <utility>

namespace zarvo {

// A clock that only moves when told to. Installs itself as the time source while it lives.
// advance() fires every timer that falls due, in order of due time (and of scheduling for
// equal times), with the clock set to each timer's due time, delivering posted Qt events
// between firings so that queued work interleaves as it would in a real run.
class VirtualTime final : public TimeSource
{
public:
    explicit VirtualTime(qint64 startMs = 1'700'000'000'000);
    ~VirtualTime() override;

    qint64 nowMs() const override { return m_now; }
    quint64 schedule(qint64 delayMs, std::function<void()> callback) override;
    void cancel(quint64 id) override;

    void advance(qint64 ms);
    // Advances in steps until `done()` holds or `limitMs` of virtual time passed.
    // Returns whether `done()` held.
    bool advanceUntil(const std::function<bool()> &done, qint64 limitMs, qint64 stepMs = 10);
    // Delivers posted events without moving the clock.
    void drain();
    std::size_t pendingTimers() const { return m_queue.size(); }

private:
    qint64 m_now;
    quint64 m_next = 0;
    // (due time, sequence) -> (id, callback)
    std::map<std::pair<qint64, quint64>, std::pair<quint64, std::function<void()>>> m_queue;
};

}  // namespace zarvo
