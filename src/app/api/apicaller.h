#pragma once
// The backend client: the HTTPS function-call transport with endpoint rotation, the handshake and
// every backend operation. One instance, ApiCaller::shared(), used on the UI thread.
#include "core/models/certificate.h"
#include "core/models/group.h"
#include "core/models/network.h"
#include "core/models/notification.h"
#include "core/models/ordered_map.h"
#include "core/models/pending.h"
#include "core/models/vpn_server.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace zarvo {

using ApiJson = nlohmann::ordered_json;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// An HTTP answer as the transport hands it on: the status and the raw body.
struct HttpResponse {
    int statusCode = 0;
    QByteArray body;
};

class ApiCaller
{
public:
    // A request that has not finished after this long is aborted and counts as failed.
    static constexpr qint64 kRequestTimeoutMs = 20'000;
    // Answers larger than this are aborted as soon as the size is known to exceed it.
    static constexpr qint64 kMaxAnswerBytes = 32LL * 1024 * 1024;
    // How long a personal VPN server started by startZarvoVPNServer may run.
    static constexpr qint64 kVpnServerLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
    // How often one call may pass through the re-login path.
    static constexpr int kMaxReloginsPerCall = 1;
    // Membership confirmation: checks and the pause between them.
    static constexpr int kMembershipAttempts = 3;
    static constexpr qint64 kMembershipRetryDelayMs = 700;

    static ApiCaller &shared();
    ApiCaller();
    ~ApiCaller();
    ApiCaller(const ApiCaller &) = delete;
    ApiCaller &operator=(const ApiCaller &) = delete;

    // ---- transport -------------------------------------------------------------------------

    // Seals `request`, posts it to the chosen endpoint + "/" + functionName and opens the answer.
    // The decrypted result object, or nullopt for every kind of failure.
    QCoro::Task<std::optional<ApiJson>> callFunctionsReturningDecryptedMap(QString functionName, ApiJson request);
    // POST of the JSON text of `body` with "Content-Type: application/json" and the extra headers.
    // A non-200 answer is handed back when its body is JSON (403 is logged as "SignInAgainException");
    // otherwise, and on any transport failure, time-out or oversized answer, nullopt.
    QCoro::Task<std::optional<HttpResponse>> postRequest(QString uri, ApiJson body, HeaderList extraHeaders);

    // The candidates of a call: the four proxies in China, else the primary endpoint and the proxies.
    QStringList candidateList(bool fromChina) const;
    // The endpoint of the next call; records the choice as lastWorkingProxy.
    QString selectNextProxy(bool fromChina);
    // Cached China test through the ping seam; a failed test is not cached.
    QCoro::Task<bool> isFromChina();

    // The handshake: registers this device's public keys for userID. Stores "handShakeMadeKey".
    QCoro::Task<bool> processHandShake();
    QCoro::Task<bool> handShakeEnc();

    // Rotation state besides AppState::lastFailedProxyIndex.
    const std::optional<QString> &lastWorkingProxy() const { return m_lastWorkingProxy; }
    const std::optional<bool> &fromChinaCache() const { return m_fromChinaCache; }
    // Forgets the rotation state and the China answer (a new launch; tests).
    void resetRotationState();
    // Drops the HTTP connections and the loaded CA certificates (settings changed; tests).
    void resetNetwork();

    // Diagnostics: how many HTTP requests were started, and the URL of the last one.
    int requestCount() const { return m_requestCount; }
    // HTTP requests started and not yet finished.
    int requestsInFlight() const { return m_inFlight; }
    const QString &lastRequestUrl() const { return m_lastRequestUrl; }

    // ---- operations ------------------------------------------------------------------------

    QCoro::Task<std::optional<std::vector<GroupModel>>> listGroups();
    QCoro::Task<std::optional<ApiJson>> _getDeviceMembershipStatus(std::string deviceID, std::string networkID);
    QCoro::Task<std::optional<std::vector<CountryRegionModel>>> getAllVMPRegions();
    QCoro::Task<std::optional<std::vector<CountryRegionModel>>> getGCPRegions();
    QCoro::Task<std::optional<std::string>> getDevicePublicIP();
    QCoro::Task<bool> useExitNode(std::string exitNodeDeviceID, std::optional<std::string> deviceID = std::nullopt);
    QCoro::Task<bool> stopExitNode(std::string exitNodeDeviceID, std::optional<std::string> deviceID = std::nullopt);
    QCoro::Task<bool> broadcastExitNode(std::string exitNodeDeviceID);
    QCoro::Task<bool> stopBroadcastExitNode(std::string exitNodeDeviceID);
    QCoro::Task<std::optional<std::vector<NotificationModel>>> getUserNotifications();
    QCoro::Task<std::optional<std::int64_t>> markNotificationsAsRead();
    QCoro::Task<bool> removeDevice(std::string deviceID, NetworkSetupResponse setupResponse);
    QCoro::Task<bool> removeDeviceSelf(ZarvoNetworkModel network);
    QCoro::Task<bool> editDeviceNameAndGroups(std::string deviceID, std::string deviceName,
                                              OrderedMap<bool> groupAdminIDs, OrderedMap<bool> groupIDs,
                                              bool shouldBeAdmin);
    QCoro::Task<bool> removeGroup(GroupModel group);
    QCoro::Task<bool> createGroup(GroupModel group);
    QCoro::Task<std::optional<NetworkSetupResponse>> addUserOrDevice(std::string codeToAdd, std::string nickname,
                                                                     NetworkSetupResponse setupResponse);
    QCoro::Task<std::optional<VirtualMachine>> startZarvoVPNServer(std::string region);
    QCoro::Task<std::optional<PendingResponse>> sendPendingRequest(std::string codeHash);
    QCoro::Task<std::optional<PendingResponse>> callCheckPending(PendingResponse pending);
    QCoro::Task<std::optional<ApiJson>> validateQuellanPass(std::string code);
    QCoro::Task<std::optional<ApiJson>> redeemQuellanPass(std::string code, ApiJson devices, std::string networkID);
    QCoro::Task<std::vector<ZarvoCertificate>> listZarvoCertificates();
    QCoro::Task<bool> saveZarvoCertificate(ZarvoCertificate certificate);
    QCoro::Task<bool> removeZarvoCertificate(ZarvoCertificate certificate);
    // `name` is not sent: every network is created as "myZarvoNetwork".
    QCoro::Task<std::optional<NetworkSetupResponse>> createNetwork(std::string name);
    QCoro::Task<std::optional<OrderedMap<WarningModel>>> getWarnings();
    // The FAQ configuration as the backend sent it (it reads as a FaqConversationsConfig).
    QCoro::Task<std::optional<ApiJson>> getLatestFAQ(std::optional<std::int64_t> since = std::nullopt);

    // ---- membership --------------------------------------------------------------------------

    // At most three checks, 700 ms apart while the answer is pending; the last status (or nullopt).
    QCoro::Task<std::optional<ApiJson>> _confirmDeviceMembershipWithRetry(std::string deviceID, std::string networkID);
    static bool _isDeviceRemovalConfirmed(const std::optional<ApiJson> &status, const std::string &deviceID);
    static bool _isDeviceMembershipActive(const std::optional<ApiJson> &status, const std::string &deviceID);
    // "pendingConfirmation" is true; "deviceID" is not looked at.
    static bool _isDeviceMembershipPending(const std::optional<ApiJson> &status);

private:
    QCoro::Task<std::optional<ApiJson>> callWithRelogin(QString functionName, ApiJson request, int reloginsLeft);
    QString chooseEndpoint(bool fromChina, bool record);
    QNetworkAccessManager &network();

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::optional<QString> m_lastWorkingProxy;
    std::optional<bool> m_fromChinaCache;
    int m_requestCount = 0;
    int m_inFlight = 0;
    QString m_lastRequestUrl;
};

}  // namespace zarvo
