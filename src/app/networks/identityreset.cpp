/*
 * Runs the identity reset as a fixed sequence: wipe storage, silent login, key generation,
 * handshake, each step only after the one before succeeded and each failure mapped to its own
 * Outcome with a one-line error. A FailedReadWatch spans the login and key steps so that a
 * secure-store read failing inside them stops the reset.
 */
#include "app/networks/identityreset.h"

#include "app/api/apicaller.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"

namespace zarvo {

namespace {
IdentityReset failed(IdentityReset::Outcome outcome, QString error) { return IdentityReset{outcome, std::move(error)}; }

QString storeUnavailable(const QString &reason) { return QStringLiteral("secure store unavailable: ") + reason; }
}  // namespace

QCoro::Task<IdentityReset> resetIdentityWithoutHandshake()
{
    const StoreRead mark = co_await getFromSecureStore(storekeys::handShakeMadeKey);
    // A found mark returns the default notNeeded; a failed read stops before any wipe.
    if (mark.isFound())
        co_return IdentityReset{};
    if (mark.isFailed())
        co_return failed(IdentityReset::Outcome::storeUnreadable, storeUnavailable(mark.reason()));
    const IdentityReset reset = co_await resetIdentity();
    co_return reset;
}

QCoro::Task<IdentityReset> resetIdentity()
{
    const bool cleaned = co_await cleanStorage();
    if (!cleaned)
        co_return failed(IdentityReset::Outcome::wipeFailed, QStringLiteral("cannot reset the local identity"));
    // The wipe clears the session; the stored credentials survive and give the same account.
    const FailedReadWatch reads;
    co_await AuthService::checkAuthentication();
    // Checked after the login and again after key generation, before keysCreated is looked at, so
    // a failed read is reported as storeUnreadable rather than keysFailed.
    if (reads.anyFailed())
        co_return failed(IdentityReset::Outcome::storeUnreadable, storeUnavailable(reads.reason()));
    const bool keysCreated = co_await generateAndSaveUserKeys();
    if (reads.anyFailed())
        co_return failed(IdentityReset::Outcome::storeUnreadable, storeUnavailable(reads.reason()));
    if (!keysCreated)
        co_return failed(IdentityReset::Outcome::keysFailed, QStringLiteral("cannot create the device keys"));
    const bool handShakeMade = co_await ApiCaller::shared().processHandShake();
    if (!handShakeMade)
        co_return failed(IdentityReset::Outcome::handshakeFailed, QStringLiteral("the handshake with the backend failed"));
    co_return IdentityReset{IdentityReset::Outcome::done, {}};
}

}  // namespace zarvo
