#pragma once
// The identity reset of a device that never completed its handshake: it starts again from a clean
// session (the account credentials and the device ID survive), new key material and a handshake.
#include <QString>

#include <qcoro/qcorotask.h>

namespace zarvo {

struct IdentityReset {
    enum class Outcome {
        notNeeded,        // the handshake mark is stored
        done,             // wiped, keys made, handshake made
        storeUnreadable,  // the mark could not be read: nothing was wiped or generated
        wipeFailed,
        keysFailed,
        handshakeFailed,
    };
    Outcome outcome = Outcome::notNeeded;
    QString error;  // what went wrong, one line; empty for notNeeded and done

    bool ok() const { return outcome == Outcome::notNeeded || outcome == Outcome::done; }
};

// Reads "handShakeMadeKey". Present: nothing to do. Absent: cleanStorage(), the silent login again
// (the stored credentials give the same account), key generation and the handshake, stopping at
// the first step that fails. A read that fails stops at once: the mark may be there, and a wipe
// would destroy a working identity.
QCoro::Task<IdentityReset> resetIdentityWithoutHandshake();

// The same steps without looking at the mark: the wipe, the silent login, key generation and the
// handshake, stopping at the first that fails or meets a failed read.
QCoro::Task<IdentityReset> resetIdentity();

}  // namespace zarvo
