/*
 * ApiCaller sends encrypted JSON calls to the backend over HTTP(S), choosing among a primary
 * endpoint and proxies, and leaves the primary out when a ping test says the device is in China. A
 * call builds an envelope with the device's keys, awaits isFromChina (which caches its answer and
 * lets concurrent callers share one test), takes an endpoint from selectNextProxy, posts it with
 * postRequest under a time-out and a size cap, and opens the signed answer. m_lastWorkingProxy and
 * AppState::lastFailedProxyIndex carry the rotation between calls: endpoint failures advance it
 * and successes pin the endpoint. The handshake sends the device's public keys, trying up to as
 * many endpoints as there are candidates, and a successful one is stored in the secure store; two
 * functions re-authenticate, redo the handshake and retry when the answer asks for a re-login.
 */
#include "app/api/apicaller.h"

#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/time/time.h"
#include "core/crypto/envelope.h"
#include "core/models/json_fields.h"
#include "core/text/encoding.h"
#include "core/text/hash.h"
#include "core/text/random_codes.h"
#include "platform/ping/pinger.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <coroutine>
#include <utility>

namespace zarvo {

Q_LOGGING_CATEGORY(lcApi, "zarvo.api")

namespace {

const QString kHandshakeFunction = QStringLiteral("handShakeEnc");

BackendPublicKeys backendPublicKeys()
{
    const Settings &s = Settings::current();
    // Both keys are read from the current settings on every call, so a settings change reaches the
    // next envelope.
    return BackendPublicKeys{s.backendX25519PublicKey.toStdString(), s.backendEd25519PublicKey.toStdString()};
}

// The envelope keys of this device with the backend; nullopt without usable key material.
QCoro::Task<std::optional<EnvelopeKeys>> deviceEnvelopeKeys()
{
    // prepareDeviceKeys can still fail on keys that exist but are unusable, which also gives
    // nullopt.
    const auto keys = co_await getUserCurveKeys();
    if (!keys)
        co_return std::nullopt;
    co_return prepareDeviceKeys(*keys, backendPublicKeys());
}

bool isReloginError(const ApiJson &body)
{
    // A missing or non-string "error" never counts as a re-login request; only the two exact texts
    // below do.
    auto it = body.find("error");
    if (it == body.end() || !it->is_string())
        return false;
    const auto &text = it->get_ref<const std::string &>();
    return text == "error while decrypting data for userID" || text == "user not found";
}

// The standard CA certificates plus the extra one named by the settings (loaded once per file).
QSslConfiguration sslConfiguration()
{
    // The statics cache the certificates by path: the file is re-read only when the configured
    // path changes, and an empty path clears the extra list.
    static QString loadedFile;
    static QList<QSslCertificate> extra;
    const QString file = Settings::current().extraCaCertificateFile;
    if (file != loadedFile) {
        loadedFile = file;
        extra = file.isEmpty() ? QList<QSslCertificate>{} : QSslCertificate::fromPath(file, QSsl::Pem);
        if (!file.isEmpty() && extra.isEmpty())
            qCWarning(lcApi) << "the extra CA certificate file holds no certificate:" << file;
    }
    // The extra certificates are added to a fresh copy of the default configuration each time, so
    // they never accumulate.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!extra.isEmpty())
        configuration.addCaCertificates(extra);
    return configuration;
}

// The JSON body of an answer from an endpoint that worked; nullopt when the endpoint failed: no
// answer (transport failure, time-out, refused, oversized), a 5xx status whatever its body (a
// gateway or server fault), or a body that is not JSON.
std::optional<ApiJson> bodyFromWorkingEndpoint(const std::optional<HttpResponse> &response)
{
    // Only a missing answer or a 5xx status fails the endpoint; a 4xx answer with a JSON body
    // still counts as working, so error texts such as the re-login ones reach the caller.
    if (!response || response->statusCode >= 500)
        return std::nullopt;
    return jsonf::parse(std::string_view(response->body.constData(), std::size_t(response->body.size())));
}

}  // namespace

ApiCaller &ApiCaller::shared()
{
    static ApiCaller instance;
    return instance;
}

ApiCaller::ApiCaller() = default;
ApiCaller::~ApiCaller() = default;

QNetworkAccessManager &ApiCaller::network()
{
    // Created lazily so that resetNetwork can drop the manager and the next request builds a fresh
    // one. With the manual policy a 3xx is not followed: it comes back as a status, and
    // postRequest drops it unless its body is JSON.
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *m_network;
}

void ApiCaller::resetRotationState()
{
    // With the index at -1 and no remembered proxy, the next selection starts at the first
    // candidate, and the next isFromChina runs a new test.
    m_lastWorkingProxy.reset();
    m_fromChinaCache.reset();
    m_chinaProbeFailedAtMs.reset();
    AppState::lastFailedProxyIndex = -1;
}

void ApiCaller::resetNetwork()
{
    m_network.reset();
}

// ---- endpoint choice --------------------------------------------------------------------------

QStringList ApiCaller::candidateList(bool fromChina) const
{
    // The order matters: AppState::lastFailedProxyIndex is an index into this list, so recording
    // and selecting must use the same fromChina value.
    const Settings &s = Settings::current();
    QStringList list;
    if (!fromChina)
        list << s.primaryEndpoint;
    list << s.proxyEndpoints;
    return list;
}

QString ApiCaller::selectNextProxy(bool fromChina)
{
    const QStringList candidates = candidateList(fromChina);
    if (candidates.isEmpty())
        return {};
    // Example with candidates [P, X, Y]: X remembered and no failure (-1) keeps X; X fails, the
    // index becomes 1, 1 is not above 1, so next is 2, Y; Y fails, next is 3, out of range, so P.
    if (m_lastWorkingProxy && !m_lastWorkingProxy->isEmpty()) {
        const int index = candidates.indexOf(*m_lastWorkingProxy);
        if (index >= 0 && index > AppState::lastFailedProxyIndex)
            return *m_lastWorkingProxy;
    }
    int next = AppState::lastFailedProxyIndex + 1;
    if (next < 0 || next >= candidates.size())
        next = 0;
    m_lastWorkingProxy = candidates.at(next);
    return *m_lastWorkingProxy;
}

void ApiCaller::recordEndpointFailure(bool fromChina, const QString &endpoint)
{
    // indexOf gives -1 for an endpoint no longer in the list, which reads the same as no failure.
    AppState::lastFailedProxyIndex = int(candidateList(fromChina).indexOf(endpoint));
}

void ApiCaller::recordEndpointSuccess(const QString &endpoint)
{
    m_lastWorkingProxy = endpoint;
    AppState::lastFailedProxyIndex = -1;
}

// ---- China test -----------------------------------------------------------------------------------

// A China test in progress: callers that arrive meanwhile wait for its answer.
struct ApiCaller::SharedProbe {
    // Set once by finish; until then each caller that awaits the probe adds its handle to waiting.
    std::optional<bool> answer;
    std::vector<std::coroutine_handle<>> waiting;

    // What a waiting caller awaits; it refers to the probe, so copies of it wait alike.
    struct Waiter {
        std::shared_ptr<SharedProbe> probe;
        // When the answer is already there the caller does not suspend at all.
        bool await_ready() const noexcept { return probe->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) const { probe->waiting.push_back(handle); }
        bool await_resume() const noexcept { return probe->answer.value_or(false); }
    };

    void finish(bool value)
    {
        answer = value;
        // The list is moved out before resuming, so handles added while the loop runs cannot
        // disturb it.
        const auto resume = std::exchange(waiting, {});
        for (auto handle : resume)
            handle.resume();
    }
};

QCoro::Task<bool> ApiCaller::isFromChina()
{
    // Only a successful test is cached; a failed one is remembered for kChinaProbeFailureMemoryMs,
    // during which every caller gets false without pinging.
    if (m_fromChinaCache)
        co_return *m_fromChinaCache;
    if (m_chinaProbeFailedAtMs && Time::nowMs() - *m_chinaProbeFailedAtMs < kChinaProbeFailureMemoryMs)
        co_return false;
    // One test at a time: later callers wait for the running one and get its answer.
    if (m_chinaProbe) {
        const bool shared = co_await SharedProbe::Waiter{m_chinaProbe};
        co_return shared;
    }
    const auto probe = std::make_shared<SharedProbe>();
    m_chinaProbe = probe;
    const std::optional<bool> answer = co_await probeChina();
    // The probe is cleared and the cache or failure time set before finish resumes the waiters, so
    // anything they start sees the result instead of a finished probe.
    m_chinaProbe.reset();
    if (answer) {
        m_fromChinaCache = *answer;
        m_chinaProbeFailedAtMs.reset();
    } else {
        m_chinaProbeFailedAtMs = Time::nowMs();
    }
    // A failed test answers false for everyone, which keeps the primary endpoint among the
    // candidates.
    probe->finish(answer.value_or(false));
    co_return answer.value_or(false);
}

// Pings the global probe host, then the one in China: false or true by the first that answers,
// nullopt when neither does.
QCoro::Task<std::optional<bool>> ApiCaller::probeChina()
{
    const Settings &s = Settings::current();
    // A global success decides false without pinging the China host.
    const auto global = co_await Pinger::current().ping(s.probeHostGlobal);
    if (global && global->succeeded())
        co_return false;
    const auto china = co_await Pinger::current().ping(s.probeHostChina);
    if (china && china->succeeded())
        co_return true;
    co_return std::nullopt;
}

void ApiCaller::systemNetworkChanged()
{
    // Only the failure memory is dropped, so the next isFromChina tests again at once; a cached
    // answer stays.
    m_chinaProbeFailedAtMs.reset();
}

bool ApiCaller::watchSystemNetwork()
{
    // Repeated calls return true without connecting twice.
    if (m_networkWatch)
        return true;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        qCInfo(lcApi) << "no network-information backend: a failed China test is remembered for its time only";
        return false;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    // The connections live on this context object and end when it is destroyed; their lambdas
    // capture this.
    m_networkWatch = std::make_unique<QObject>();
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_networkWatch.get(),
                     [this]() { systemNetworkChanged(); });
    QObject::connect(information, &QNetworkInformation::transportMediumChanged, m_networkWatch.get(),
                     [this]() { systemNetworkChanged(); });
    return true;
}

// ---- HTTP ---------------------------------------------------------------------------------------

QCoro::Task<std::optional<HttpResponse>> ApiCaller::postRequest(QString uri, ApiJson body, HeaderList extraHeaders)
{
    // StrictMode rejects malformed URIs; only http or https with a host is sent.
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty())
        co_return std::nullopt;

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    for (const auto &[name, value] : extraHeaders)
        request.setRawHeader(name, value);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(sslConfiguration());

    // Counted before sending, so failed requests count too.
    ++m_requestCount;
    m_lastRequestUrl = uri;
    const QByteArray payload = QByteArray::fromStdString(jsonf::dump(body));
    // On every return path the deleter disconnects the reply and defers its deletion, so the
    // lambdas holding references to timedOut and tooLarge cannot run after the coroutine frame is
    // gone.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network().post(request, payload),
                                                                     [](QNetworkReply *r) {
                                                                         r->disconnect();
                                                                         r->deleteLater();
                                                                     });
    // The guard turns null if the reply is deleted before a lambda runs.
    QPointer<QNetworkReply> guard(reply.get());

    bool timedOut = false;
    bool tooLarge = false;
    auto timer = Timer::singleShot(kRequestTimeoutMs, [guard, &timedOut]() {
        if (guard && guard->isRunning()) {
            timedOut = true;
            guard->abort();
        }
    });
    // Checked against both the declared length and the download progress; a total of -1, meaning
    // unknown, never exceeds the cap.
    auto abortWhenTooLarge = [guard, &tooLarge](qint64 size) {
        if (size > kMaxAnswerBytes && guard && guard->isRunning()) {
            tooLarge = true;
            guard->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [guard, abortWhenTooLarge]() {
        if (!guard)
            return;
        bool ok = false;
        const qint64 declared = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok)
            abortWhenTooLarge(declared);
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [abortWhenTooLarge](qint64 received, qint64 total) {
                         abortWhenTooLarge(received);
                         abortWhenTooLarge(total);
                     });

    // A reply that finished already is not awaited, so m_inFlight counts only requests that
    // actually suspended.
    if (!reply->isFinished()) {
        ++m_inFlight;
        co_await reply.get();
        --m_inFlight;
    }
    timer->stop();

    if (timedOut || tooLarge) {
        qCDebug(lcApi) << "request aborted:" << (timedOut ? "time-out" : "answer too large");
        co_return std::nullopt;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer arrived at all, for example a refused connection.
    if (!statusAttribute.isValid()) {
        qCDebug(lcApi) << "request failed:" << reply->errorString();
        co_return std::nullopt;
    }
    HttpResponse response;
    response.statusCode = statusAttribute.toInt();
    response.body = reply->readAll();
    // Checked again after reading, in case no signal caught the size.
    if (response.body.size() > kMaxAnswerBytes)
        co_return std::nullopt;
    // A non-200 answer is kept only if its body is JSON: an HTML 404 page gives nullopt, a JSON
    // error body comes back with its status.
    if (response.statusCode != 200) {
        if (response.statusCode == 403)
            qCCritical(lcApi) << "SignInAgainException";
        if (!jsonf::parse(std::string_view(response.body.constData(), std::size_t(response.body.size()))))
            co_return std::nullopt;
    }
    co_return response;
}

// ---- calls --------------------------------------------------------------------------------------

QCoro::Task<std::optional<ApiJson>> ApiCaller::callFunctionsReturningDecryptedMap(QString functionName,
                                                                                   ApiJson request)
{
    // The public entry starts with the full re-login budget.
    co_return co_await callWithRelogin(std::move(functionName), std::move(request), kMaxReloginsPerCall);
}

QCoro::Task<std::optional<ApiJson>> ApiCaller::callWithRelogin(QString functionName, ApiJson request,
                                                               int reloginsLeft)
{
    const auto keys = co_await deviceEnvelopeKeys();
    if (!keys)
        co_return std::nullopt;
    const auto envelope = createEncryptedObjectFromMap(request, *keys);
    if (!envelope)
        co_return std::nullopt;
    // Checked after the envelope is built; no request is sent without a user ID.
    if (!AppState::userID || AppState::userID->empty())
        co_return std::nullopt;
    const QByteArray userID = QByteArray::fromStdString(*AppState::userID);

    const bool fromChina = co_await isFromChina();
    const QString endpoint = selectNextProxy(fromChina);
    if (endpoint.isEmpty())
        co_return std::nullopt;

    HeaderList headers;
    headers.append({QByteArrayLiteral("x-zarvo-userid"), userID});
    const auto response = co_await postRequest(endpoint + QLatin1Char('/') + functionName, envelope->toJson(), headers);
    const auto body = bodyFromWorkingEndpoint(response);
    if (!body) {
        // The endpoint failed: the next call tries the next endpoint.
        recordEndpointFailure(fromChina, endpoint);
        co_return std::nullopt;
    }
    if (!body->is_object())
        co_return std::nullopt;

    if ((functionName == QLatin1String("setupNetwork") || functionName == QLatin1String("devicePending")) &&
        isReloginError(*body)) {
        // With a budget of n a call makes at most n re-logins and n + 1 requests.
        if (reloginsLeft <= 0) {
            qCDebug(lcApi) << "re-login did not help for" << functionName;
            co_return std::nullopt;
        }
        // The order is needed: credentials are cleared, authentication is redone, then the
        // handshake registers the keys that the retried call fetches again through
        // deviceEnvelopeKeys.
        co_await AuthService::clearEmailAndPassword();
        co_await AuthService::checkAuthentication();
        co_await processHandShake();
        co_return co_await callWithRelogin(functionName, std::move(request), reloginsLeft - 1);
    }

    auto data = body->find("data");
    if (data == body->end() || !data->is_object())
        co_return std::nullopt;
    // The answer is opened with the same keys that sealed the request.
    const EnvelopeOpenResult opened = decryptEncryptedObjectToMap(*data, *keys);
    if (const ApiJson *map = opened.map()) {
        recordEndpointSuccess(endpoint);
        co_return *map;
    }
    // Only a bad signature counts against the endpoint; other opening errors leave the rotation as
    // it is.
    if (opened.error() == EnvelopeError::badSignature) {
        qCDebug(lcApi) << "answer of" << functionName << "has a bad signature";
        recordEndpointFailure(fromChina, endpoint);
    }
    co_return std::nullopt;
}

// ---- handshake ----------------------------------------------------------------------------------

QCoro::Task<bool> ApiCaller::processHandShake()
{
    co_return co_await handShakeEnc();
}

QCoro::Task<bool> ApiCaller::handShakeEnc()
{
    const ThisDeviceResult device = co_await loadThisDeviceAsync();
    if (!device.ok())
        co_return false;
    const auto curveKeys = co_await getUserCurveKeys();
    if (!curveKeys)
        co_return false;
    const auto keys = prepareDeviceKeys(*curveKeys, backendPublicKeys());
    if (!keys)
        co_return false;
    const auto envelope = createEncryptedObjectFromMap(ApiJson{{"device", device.device->toJson()}}, *keys);
    if (!envelope || !AppState::userID || AppState::userID->empty())
        co_return false;

    // The nonce is the hash of a four-character random code; the token joins it, the user ID and
    // both public keys with "|||" and goes Base64-encoded in the user-ID header.
    const std::string nonce = hashText(generateRandomCode(4));
    const std::string token =
        base64EncodeString(nonce + "|||" + *AppState::userID + "|||" + curveKeys->wgPubKey + "|||" + curveKeys->edPubKey);

    HeaderList headers;
    headers.append({QByteArrayLiteral("x-zarvo-userid"), QByteArray::fromStdString(token)});
    const bool fromChina = co_await isFromChina();
    // A failed endpoint moves the rotation as for a call, and the handshake goes on to the next
    // one: a device that has not made its handshake cannot make any call at all.
    QString endpoint;
    std::optional<ApiJson> body;
    // The number of tries is fixed from the candidate count at the start; the loop stops at the
    // first endpoint that answers.
    for (qsizetype tries = candidateList(fromChina).size(); tries > 0 && !body; --tries) {
        endpoint = selectNextProxy(fromChina);
        if (endpoint.isEmpty())
            co_return false;
        const auto response =
            co_await postRequest(endpoint + QLatin1Char('/') + kHandshakeFunction, envelope->toJson(), headers);
        body = bodyFromWorkingEndpoint(response);
        if (!body)
            recordEndpointFailure(fromChina, endpoint);
    }
    // An answer that arrived but is not a success leaves the rotation as it is.
    if (!body || !body->is_object())
        co_return false;
    auto data = body->find("data");
    if (data == body->end() || !data->is_object())
        co_return false;
    auto status = data->find("status");
    // Anything but a string status of exactly "success" fails the handshake.
    if (status == data->end() || !status->is_string() || status->get<std::string>() != "success")
        co_return false;
    // The endpoint is pinned only after a success; the result then depends on whether the flag
    // could be saved.
    recordEndpointSuccess(endpoint);
    co_return co_await saveToSecureStore(storekeys::handShakeMadeKey, QStringLiteral("true"));
}

}  // namespace zarvo
