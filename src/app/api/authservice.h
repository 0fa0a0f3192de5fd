#pragma once
// The silent account: generated credentials kept in the secure store, whose hash is the user ID.
// The backend is never contacted here; the handshake (ApiCaller) introduces the account to it.
#include <QString>

#include <string>

#include <qcoro/qcorotask.h>

namespace zarvo {

class AuthService
{
public:
    AuthService() = delete;

    // Sets AppState::userID when it is unset: from the saved credentials, else, when the store
    // says they are absent, from new ones (saved first). Errors, and a store that could not be
    // read (SecureStoreStatus says why), leave userID unset.
    static QCoro::Task<void> checkAuthentication();
    // hashText(email + "|||" + password); the empty text when the hash cannot be computed.
    static std::string createUserIDFromEmailAndPassword(const std::string &email, const std::string &password);
    // Deletes "userEmail" and "userPassword" and unsets userID.
    static QCoro::Task<void> clearEmailAndPassword();
};

}  // namespace zarvo
