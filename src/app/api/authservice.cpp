/*
 * Gives the app a user ID without any sign-up. checkAuthentication reuses the email and password
 * already in the secure store, or generates, saves and hashes a new pair; clearEmailAndPassword
 * forgets them. The ID is the hash of email, "|||" and password, so the same saved pair yields the
 * same ID on every launch. An ID is set in AppState only after both credentials are in the store.
 */
#include "app/api/authservice.h"

#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "core/text/hash.h"
#include "core/text/random_codes.h"

namespace zarvo {

namespace {
constexpr std::size_t kEmailLocalPartLength = 48;
}

std::string AuthService::createUserIDFromEmailAndPassword(const std::string &email, const std::string &password)
{
    return hashText(email + "|||" + password);
}

QCoro::Task<void> AuthService::checkAuthentication()
{
    // An existing non-empty ID is kept; this method never replaces one.
    if (AppState::userID && !AppState::userID->empty())
        co_return;

    const StoreRead email = co_await getFromSecureStore(storekeys::userEmail);
    const StoreRead password = co_await getFromSecureStore(storekeys::userPassword);
    // The saved account may be there: never create another over it.
    if (email.isFailed() || password.isFailed())
        co_return;
    // The pair is reused only when both are found; a lone email or password falls through and is
    // overwritten by the new pair.
    if (email.isFound() && password.isFound()) {
        const std::string id = createUserIDFromEmailAndPassword(email.value().toStdString(), password.value().toStdString());
        if (!id.empty()) {
            AppState::userID = id;
            co_return;
        }
        // A saved pair whose hash came out empty is deleted, and a new pair replaces it below.
        co_await deleteFromSecureStore(storekeys::userEmail);
        co_await deleteFromSecureStore(storekeys::userPassword);
    }

    const std::string localPart = generateRandomCode(kEmailLocalPartLength);
    const std::string newPassword = generateRandomCodeWithSymbols();
    if (localPart.empty() || newPassword.empty())
        co_return;
    const std::string newEmail = localPart + "@" + Settings::current().loginDomain.toStdString();
    // Email first, then password: a failed save stops before any ID exists, so a half-saved pair
    // is replaced on the next check.
    const bool emailSaved = co_await saveToSecureStore(storekeys::userEmail, QString::fromStdString(newEmail));
    if (!emailSaved)
        co_return;
    const bool passwordSaved = co_await saveToSecureStore(storekeys::userPassword, QString::fromStdString(newPassword));
    if (!passwordSaved)
        co_return;
    const std::string id = createUserIDFromEmailAndPassword(newEmail, newPassword);
    if (!id.empty())
        AppState::userID = id;
}

QCoro::Task<void> AuthService::clearEmailAndPassword()
{
    co_await deleteFromSecureStore(storekeys::userEmail);
    co_await deleteFromSecureStore(storekeys::userPassword);
    AppState::userID.reset();
}

}  // namespace zarvo
