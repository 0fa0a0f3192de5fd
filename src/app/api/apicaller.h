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
class QObject;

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
    // A China test whose probes both failed is remembered this long (or until the system's
    // network changes), so calls where ICMP is blocked do not each wait for two pings first.
    static constexpr qint64 kChinaProbeFailureMemoryMs = 10LL * 60 * 1000;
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
    // (Callers count a 5xx answer as a failure of the endpoint whatever its body.)
    QCoro::Task<std::optional<HttpResponse>> postRequest(QString uri, ApiJson body, HeaderList extraHeaders);

    // The candidates of a call: the four proxies in China, else the primary endpoint and the proxies.
    QStringList candidateList(bool fromChina) const;
    // The endpoint of the next call; records the choice as lastWorkingProxy.
    QString selectNextProxy(bool fromChina);
    // Cached China test through the ping seam. A test whose probes both fail answers false and is
    // remembered for kChinaProbeFailureMemoryMs or until systemNetworkChanged(); callers arriving
    // while a test runs share its answer.
    QCoro::Task<bool> isFromChina();
    // The system's network changed: a remembered failed China test is forgotten.
    void systemNetworkChanged();
    // Reports changes of the system's network (reachability, transport medium) through
    // QNetworkInformation to systemNetworkChanged(). Called once by the application; false when
    // no network-information backend could be loaded (a failed test is then remembered only
    // for its time).
    bool watchSystemNetwork();

    // The handshake: registers this device's public keys for userID. Stores "handShakeMadeKey".
    // Moves the rotation like a call, and after a failed endpoint tries the next one, each
    // endpoint of the candidate list at most once.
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
    QCoro::Task<std::optional<bool>> probeChina();
    void recordEndpointFailure(bool fromChina, const QString &endpoint);
    void recordEndpointSuccess(const QString &endpoint);
    QNetworkAccessManager &network();

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::optional<QString> m_lastWorkingProxy;
    std::optional<bool> m_fromChinaCache;
    std::optional<qint64> m_chinaProbeFailedAtMs;
    struct SharedProbe;
    std::shared_ptr<SharedProbe> m_chinaProbe;
    std::unique_ptr<QObject> m_networkWatch;
    int m_requestCount = 0;
    int m_inFlight = 0;
    QString m_lastRequestUrl;
};

}  // namespace zarvo
