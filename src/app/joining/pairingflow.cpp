/*
 * Drives one pairing attempt as a chain of coroutines. start runs the authentication check and
 * prepares a code, and a periodic tick counts the code down, checks the pending request and renews
 * the code. The first usable answer is converted, stored and turned into a running tunnel. The
 * flags and m_generation are shared by these coroutines and are tested again after awaits, because
 * close, a renewal or another check may have run meanwhile. Each coroutine takes a shared_ptr to
 * the flow before its first await.
 */
#include "app/joining/pairingflow.h"

#include "app/api/apicaller.h"
#include "app/api/authservice.h"
#include "app/bus/appnotifier.h"
#include "app/keys/keys.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/time/time.h"
#include "app/tunnel/tunnelutils.h"
#include "app/util/preferences.h"
#include "core/models/pending_membership.h"
#include "core/text/hash.h"
#include "core/text/random_codes.h"

namespace zarvo::joining {

namespace {
// Why storing failed, as far as the store tells.
QString storeFailureReason(const FailedReadWatch &reads)
{
    QString reason = secureStoreUnavailableReason();
    if (reason.isEmpty() && reads.anyFailed())
        reason = reads.reason();
    return reason.isEmpty() ? QStringLiteral("The network could not be saved in the credential store.") : reason;
}
}  // namespace

QString generateQrCodeURL(const QString &code) { return QStringLiteral("zarvonetworks://add/") + code; }

// The constructor is private, so a flow exists only as a shared_ptr, which shared_from_this needs.
std::shared_ptr<PairingFlow> PairingFlow::create() { return std::shared_ptr<PairingFlow>(new PairingFlow()); }

PairingFlow::~PairingFlow() = default;

void PairingFlow::start()
{
    if (m_closed || m_joined)
        return;
    startAsync();
}

QCoro::Task<void> PairingFlow::startAsync()
{
    const auto keep = shared_from_this();
    co_await AuthService::checkAuthentication();
    if (m_closed || m_joined)
        co_return;
    const bool ready = co_await prepare();
    if (m_closed || m_joined)
        co_return;
    if (ready)
        startTicking();
    else
        m_timer.reset();
}

QCoro::Task<bool> PairingFlow::prepare()
{
    const auto keep = shared_from_this();
    // Each preparation gets a new generation; an earlier preparation that is still awaiting sees
    // the mismatch and stops with false instead of overwriting the newer code.
    const int generation = ++m_generation;
    // The request of the old code no longer counts, and the old code is no longer shown.
    m_pending.reset();
    m_code.clear();
    emit changed();
    const QString code = QString::fromStdString(generateSecureRandomString());
    const auto superseded = [this, generation] { return generation != m_generation || m_closed || m_joined; };
    std::optional<PendingResponse> registered;
    for (int attempt = 0; attempt < kPreparationTries && !code.isEmpty() && !registered; ++attempt) {
        const qint64 began = Time::nowMs();
        std::string codeHash = hashText(code.toStdString());
        const std::optional<PendingResponse> answer = co_await ApiCaller::shared().sendPendingRequest(std::move(codeHash));
        if (superseded())
            co_return false;
        // Only this try's own request counts.
        registered = answer;
        // Pads each try to 1.4 seconds: a request answered after 300 ms is followed by a 1,100 ms
        // wait, while a request slower than 1.4 seconds gets no wait.
        const qint64 rest = kPreparationTryMs - (Time::nowMs() - began);
        if (rest > 0)
            co_await delayFor(rest);
        if (superseded())
            co_return false;
    }
    m_preparing = false;
    // After three unregistered tries the flow stops ticking and waits for tryAgain().
    if (!registered) {
        m_failed = true;
        m_timer.reset();
        emit changed();
        emit gaveUp();
        co_return false;
    }
    m_pending = std::move(registered);
    m_code = code;
    m_countdown = kCodeLifetimeTicks;
    emit changed();
    emit codeReady(m_code, link(), m_countdown);
    co_return true;
}

void PairingFlow::startTicking()
{
    if (!m_timer)
        m_timer = Timer::periodic(kTickMs, [this] { tick(); });
}

void PairingFlow::tick()
{
    // A tick during a renewal neither checks (no request is held) nor starts a second renewal.
    if (m_renewing || m_joined || m_closed)
        return;
    if (m_countdown > 0) {
        // With the countdown starting at 180, checks run when it reads 177, 173, ..., 1; the next
        // tick finds it at 0 and renews.
        if (m_countdown % kCheckEveryTicks == 1)
            check();
        --m_countdown;
        emit changed();
        return;
    }
    // self is a coroutine parameter, so the coroutine frame keeps the flow alive through the whole
    // renewal even after the lambda object is gone.
    [](std::shared_ptr<PairingFlow> self) -> QCoro::Task<void> {
        self->m_renewing = true;
        const bool ready = co_await self->prepare();
        self->m_renewing = false;
        if (!ready)
            self->m_timer.reset();
        emit self->changed();
    }(shared_from_this());
}

QCoro::Task<void> PairingFlow::check()
{
    if (m_joined || !m_pending)
        co_return;
    const auto keep = shared_from_this();
    // Copied before the await, because a renewal may reset m_pending while the request is out.
    const PendingResponse pending = *m_pending;
    emit checkStarted();
    const std::optional<PendingResponse> answer = co_await ApiCaller::shared().callCheckPending(pending);
    // Overlapping checks: only the first complete answer is taken. Garbled or incomplete answers
    // are ignored and the next check follows.
    if (!answer || m_joined || !pendingAnswerRefusal(*answer).empty())
        co_return;
    co_await join(*answer);
}

QCoro::Task<void> PairingFlow::join(PendingResponse answer)
{
    const auto keep = shared_from_this();
    // Set before any await, so overlapping checks that answer later stop; the timer is dropped so
    // that no tick checks or renews during the join.
    m_joined = true;
    m_timer.reset();
    emit changed();

    const CurveKeysRead keys = co_await readUserCurveKeys();
    const PendingMembershipResult converted = keys.keys ? membershipFromPendingAnswer(answer, keys.keys->privateKey)
                                                        : PendingMembershipResult{};
    if (!converted.membership) {
        // Without the key pair nothing can be stored: say why and go on polling; the backend
        // answers the processed request again.
        m_joined = false;
        // A failed store read gives the store's reason; otherwise, or when that reason is empty,
        // the missing-key text is shown.
        QString reason = keys.storeFailed ? SecureStoreStatus::instance().reason() : QString::fromUtf8(curveKeysNotFoundError);
        setProblem(reason.isEmpty() ? QString::fromUtf8(curveKeysNotFoundError) : reason);
        if (!m_closed)
            startTicking();
        co_return;
    }
    m_kept = std::make_pair(converted.membership->response, converted.membership->network);
    co_await store();
}

void PairingFlow::retryStoring()
{
    if (canRetryStoring())
        store();
}

QCoro::Task<void> PairingFlow::store()
{
    // m_storing keeps a retry from overlapping a store in flight.
    if (!m_kept || m_storing)
        co_return;
    const auto keep = shared_from_this();
    m_storing = true;
    setProblem(QString());
    const NetworkSetupResponse response = m_kept->first;
    const ZarvoNetworkModel network = m_kept->second;
    const std::string networkID = response.networkID.value_or(std::string());
    const FailedReadWatch reads;
    bool stored = true;
    // The saves run in order, each only if the ones before it succeeded: the certificate (when
    // present), then the network, then the current network.
    if (response.cert) {
        const bool certificateSaved = co_await saveCertForNetworkID(*response.cert, networkID);
        stored = certificateSaved;
    }
    if (stored) {
        const bool networkSaved = co_await saveNetworkForNetworkID(networkID, network);
        stored = networkSaved;
    }
    if (stored) {
        const bool currentSaved = co_await saveCurrentNetworkWithNetworkSetupResponse(response);
        stored = currentSaved;
    }
    m_storing = false;
    if (!stored) {
        // The answer stays kept; no tunnel for a network that a restart would forget.
        setProblem(storeFailureReason(reads));
        co_return;
    }
    m_kept.reset();
    co_await saveTab(TabsEnum::home);
    const WgConfigModel config = response.wgConfig.value_or(WgConfigModel());
    // A missing config is passed as a default WgConfigModel; the outcome only sets tunnelConnected
    // and does not undo the join.
    const bool connected = co_await Utils::startTunnelWithConfig(config);
    AppNotifier::shared().notifyCurrentNetworkWasChanged();
    emit changed();
    if (m_completion)
        m_completion(JoinResult{response, connected});
}

void PairingFlow::tryAgain()
{
    if (!m_failed || m_closed)
        return;
    m_preparing = true;
    m_failed = false;
    emit changed();
    start();
}

void PairingFlow::close()
{
    m_closed = true;
    // Only the timer stops here; coroutines in flight see m_closed after their next await, except
    // check, which goes on to join.
    m_timer.reset();
    emit changed();
}

void PairingFlow::setProblem(const QString &problem)
{
    m_problem = problem;
    emit changed();
}

}  // namespace zarvo::joining
