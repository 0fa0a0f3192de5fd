#pragma once
// Joining a network with a pairing code, shared by the pairing screen and "zarvo join".
//
// A code of 12 letters and digits ("xxxx-xxxx-xxxx", case-sensitive) is drawn and registered
// with the backend as a pending request under its hash ("codeHash" = hashText of the code as
// shown, dashes included); the code itself is shown, never sent and never logged. A 1-second tick
// counts the code down from 180: checks of the request on ticks 4, 8, ..., 180, a new code on
// tick 181. The first complete processed answer becomes this device's membership: the network
// is stored, made current and its tunnel started, then the completion runs.
//
// Mended against the plain reading of the pairing rules:
// - a preparation try counts only with the request that this very try registered, and drawing a
//   new code drops the request held for the old one (else, during a renewal, the old request
//   would count as success and the new code would stay unregistered);
// - ticks that arrive while a new code is being prepared start no check and no second
//   preparation, and every successful preparation sets the countdown to 180;
// - storing that fails (certificate, network, current network) is no success: the answer is
//   kept, the store's reason is shown, retryStoring() repeats the storing, and no tunnel is
//   started for a network that a restart would forget;
// - when the key pair cannot be read the reason is shown and polling resumes (the backend
//   answers a processed request again).
//
// The flow is held by shared pointer: a check in flight keeps it alive, so a check that was
// running when the screen closed still joins and runs the completion.
#include "core/models/network.h"
#include "core/models/pending.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {
class Timer;
}

namespace zarvo::joining {

inline constexpr int kCodeLifetimeTicks = 180;
inline constexpr qint64 kTickMs = 1'000;
inline constexpr int kCheckEveryTicks = 4;
inline constexpr int kPreparationTries = 3;
inline constexpr qint64 kPreparationTryMs = 1'400;

// "zarvonetworks://add/" followed by the code with its dashes.
QString generateQrCodeURL(const QString &code);

// A finished join: the network's setup response (now current) and whether its tunnel started.
struct JoinResult {
    NetworkSetupResponse response;
    bool tunnelConnected = false;
};

class PairingFlow final : public QObject, public std::enable_shared_from_this<PairingFlow>
{
    Q_OBJECT
public:
    static std::shared_ptr<PairingFlow> create();
    ~PairingFlow() override;

    // The registered code being shown (empty while none is) and its link.
    QString code() const { return m_code; }
    QString link() const { return m_code.isEmpty() ? QString() : generateQrCodeURL(m_code); }
    int countdown() const { return m_countdown; }
    bool preparing() const { return m_preparing; }
    bool failed() const { return m_failed; }
    bool joined() const { return m_joined; }
    bool ticking() const { return m_timer != nullptr; }
    bool closed() const { return m_closed; }
    // A reason to show beside the code: the key pair could not be read, or storing failed.
    QString problem() const { return m_problem; }
    // Storing the kept answer failed; retryStoring() repeats it.
    bool canRetryStoring() const { return m_kept.has_value() && !m_storing; }

    // Runs once after a successful join, also when the flow was closed meanwhile.
    void setCompletion(std::function<void(const JoinResult &)> completion) { m_completion = std::move(completion); }

    // The silent login check, then a code; the tick starts when the code is registered.
    void start();
    // After a failure: preparing again, with a new code.
    void tryAgain();
    // Repeats the storing of a kept answer.
    void retryStoring();
    // The screen went away: the tick stops and nothing new starts. A check in flight still joins.
    void close();

signals:
    void changed();
    // A code was registered and is shown (first and renewed codes).
    void codeReady(const QString &code, const QString &link, int expiresIn);
    // A pending check was sent (tests follow the pacing through it).
    void checkStarted();
    // The flow gave up: three failed registrations (failed()).
    void gaveUp();

private:
    PairingFlow() = default;
    QCoro::Task<void> startAsync();
    // Draws a code and registers it; true when registered.
    QCoro::Task<bool> prepare();
    void tick();
    QCoro::Task<void> check();
    QCoro::Task<void> join(PendingResponse answer);
    QCoro::Task<void> store();
    void startTicking();
    void setProblem(const QString &problem);

    QString m_code;
    std::optional<PendingResponse> m_pending;
    int m_countdown = kCodeLifetimeTicks;
    bool m_preparing = true;
    bool m_renewing = false;
    bool m_failed = false;
    bool m_joined = false;
    bool m_closed = false;
    bool m_storing = false;
    int m_generation = 0;
    QString m_problem;
    std::optional<std::pair<NetworkSetupResponse, ZarvoNetworkModel>> m_kept;
    std::unique_ptr<Timer> m_timer;
    std::function<void(const JoinResult &)> m_completion;
};

}  // namespace zarvo::joining
