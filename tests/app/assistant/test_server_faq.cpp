// The assistant's process-wide state: the two FAQ layers, the server FAQ cache in the key-value
// box, its 30-minute validity, the fallbacks, the start of the assistant and one fetch from the
// devbackend.
#include "app/api/apitestsupport.h"
#include "app/assistant/assistantsession.h"
#include "app/assistant/faqlayers.h"
#include "app/assistant/serverfaqmanager.h"
#include "app/assistant/zarvonluservice.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/storage/stores.h"
#include "app/time/virtualtime.h"
#include "core/text/encoding.h"
#include "platform/fake/fakestores.h"
#include "support/requirements.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

using namespace zarvo;
using Json = nlohmann::ordered_json;

// Lets QTest data columns hold std::optional<qint64>; sinceFromTheBox_data uses such a column for
// the expected "since", where an empty optional means none was sent.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// A configuration with the given entry keys (each answering "add_device").
Json configJson(const std::string &version, std::optional<std::int64_t> ttl, const std::vector<std::string> &keys)
{
    // Items form an object keyed by entry name. For keys {"alpha"}, entry alpha gets the en
    // keyword "alpha phrase" and the text "answer of alpha", so later checks can match by phrase
    // and by the answer's prefix. An empty key list gives an empty items object: the tests use it
    // for a configuration that is cached but never installed as a layer.
    Json items = Json::object();
    for (const auto &key : keys)
        items[key] = {{"keywords", {{"en", {key + " phrase"}}}},
                      {"response", {{"intent", "add_device"}, {"text", {{"en", "answer of " + key}}}}}};
    Json config = {{"version", version}, {"items", items}};
    // ttlSeconds is written only when given, so nullopt gives a configuration with no ttl at all.
    if (ttl)
        config["ttlSeconds"] = *ttl;
    return config;
}

QString boxItem(const FakeKeyValueBox &box, const QString &key)
{
    // The box keeps items under storeItemName(key), so reads must use the same mapping. An absent
    // item comes back as a default QString.
    return box.items().value(storeItemName(key));
}

// Runs the task to its end, moving the virtual clock in steps while it waits.
template <typename T>
std::optional<T> runOnClock(QCoro::Task<T> task, VirtualTime &clock, qint64 limitMs = 600'000, qint64 stepMs = 10)
{
    // out stays nullopt when the task has not finished within limitMs of virtual time, so a
    // timeout looks like an empty result to the caller.
    std::optional<T> out;
    bool done = false;
    // The wrapper coroutine writes out and done through references. `running` keeps it alive until
    // this function returns, while both locals still exist.
    auto wrapper = [&]() -> QCoro::Task<void> {
        out = co_await std::move(task);
        done = true;
    };
    auto running = wrapper();
    // With the defaults the clock moves in 10 ms steps for at most 600,000 ms, that is up to
    // 60,000 steps, and stops as soon as done is set.
    clock.advanceUntil([&] { return done; }, limitMs, stepMs);
    return out;
}

bool runOnClock(QCoro::Task<void> task, VirtualTime &clock, qint64 limitMs = 600'000)
{
    // A Task<void> has no value for the optional to hold, so it is wrapped in a Task<bool> that
    // yields true on completion. A timeout leaves the optional empty, and value_or turns that into
    // false.
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    return runOnClock(wrapped(std::move(task)), clock, limitMs).value_or(false);
}

}  // namespace

// Every test starts from init(): a fresh virtual clock, a new fake box installed as the box store,
// reset FAQ layers and manager state, and the scripted fetcher. cleanup() undoes these so the
// process-wide singletons do not carry state into the next test.
class TestServerFaq : public QObject
{
    Q_OBJECT

    std::unique_ptr<VirtualTime> m_clock;
    // Installed through setBoxStore, so the items the manager writes are the ones the test reads
    // back.
    std::shared_ptr<FakeKeyValueBox> m_box;
    // What the scripted backend answers next (nullopt: the call fails), how often it was asked, and
    // the "since" values it was sent.
    std::optional<Json> m_answer;
    // Virtual milliseconds the scripted fetch waits before answering. At 0 it answers without
    // waiting on the clock.
    qint64 m_answerDelayMs = 0;
    // Counts calls to the fetcher. Tests compare it to prove that a cache or an installed layer
    // prevented a fetch.
    int m_fetches = 0;
    std::vector<std::optional<std::int64_t>> m_since;
    // The shipped FAQ asset, read once. The fallback tests expect exactly this configuration when
    // the box is damaged.
    std::optional<FaqConversationsConfig> m_asset;

    // The manager is a process-wide singleton, so its cache and last-fetch time survive between
    // tests unless init and cleanup reset them.
    ServerFAQManager &manager() { return ServerFAQManager::shared(); }

    void useScriptedBackend()
    {
        // Each call is counted and its "since" recorded before any delay, so a fetch still waiting
        // on the clock already shows up in m_fetches.
        manager().setFetcher([this](std::optional<std::int64_t> since) -> QCoro::Task<std::optional<Json>> {
            ++m_fetches;
            m_since.push_back(since);
            // The answer is copied before the delay, so changing m_answer while a fetch waits does
            // not change what that fetch returns.
            const std::optional<Json> answer = m_answer;
            if (m_answerDelayMs > 0)
                co_await delayFor(m_answerDelayMs);
            co_return answer;
        });
    }

    // A getServerFAQ that times out and one that yields nullopt both come back here as nullopt.
    std::optional<FaqConversationsConfig> getServerFAQ() { return runOnClock(manager().getServerFAQ(), *m_clock).value_or(std::nullopt); }

    // On a failed put, QVERIFY returns only from this helper. The test is marked failed, but the
    // caller keeps running.
    void putBox(const QString &key, const QString &value) { QVERIFY(m_box->put(storeItemName(key), value)); }

private slots:
    void initTestCase()
    {
        // Runs once, before all tests.
        m_asset = readFaqAssetConfig();
        QVERIFY2(m_asset && !m_asset->items.empty(), "the FAQ asset cannot be read");
    }

    void init()
    {
        // Removes any override so the asset is read from its usual place. The tests that point it
        // at a temporary directory set it themselves.
        qunsetenv("ZARVO_ASSETS_DIR");
        m_clock = std::make_unique<VirtualTime>();
        m_box = std::make_shared<FakeKeyValueBox>();
        setBoxStore(m_box);
        resetFaqLayers();
        // The virtual clock must not move on while a real thread builds the layers.
        setFaqLayerBuildOnWorkerThread(false);
        // The manager is reset before the scripted fetcher is installed, so no cached
        // configuration or last-fetch time from an earlier test remains.
        manager().resetState();
        m_answer.reset();
        m_answerDelayMs = 0;
        m_fetches = 0;
        m_since.clear();
        useScriptedBackend();
    }

    void cleanup()
    {
        // init turns worker-thread building off for each test; this turns it back on, since
        // pipeAsset and fetchedLayerWinsOverALateDerivation enable it themselves.
        setFaqLayerBuildOnWorkerThread(true);
        // An empty fetcher drops the scripted lambda, which captures this test object and its
        // counters.
        manager().setFetcher({});
        setBoxStore(nullptr);
        resetFaqLayers();
        manager().resetState();
        // fetchFromTheDevbackend may already have reset the clock; resetting an empty unique_ptr
        // does nothing.
        m_clock.reset();
        qunsetenv("ZARVO_ASSETS_DIR");
    }

    // ---- what a fetch leaves behind -------------------------------------------------------------

    void fetchOutcome_data()
    {
        QTest::addColumn<QByteArray>("answer");  // empty: the call fails
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("cachedInBox");
        QTest::addColumn<QString>("resultVersion");  // empty: no result

        // Version "5", ttl 900, entries alpha and beta: this is cached in the box and also
        // installed as the server layer.
        const QByteArray withEntries = QByteArray::fromStdString(configJson("5", 900, {"alpha", "beta"}).dump());
        const QByteArray noEntries = QByteArray::fromStdString(configJson("6", 900, {}).dump());
        // The same shape nested under "faqConversations". It is accepted like the bare form and
        // gives version "7" with ttl 60.
        const QByteArray wrapped = QByteArray::fromStdString(Json{{"faqConversations", configJson("7", 60, {"gamma"})}}.dump());
        QTest::newRow("entries: cached and installed") << withEntries << true << true << "5";
        QTest::newRow("wrapped form") << wrapped << true << true << "7";
        // An answer with no entries is still cached (version "6", ttl 900), but no server layer is
        // installed.
        QTest::newRow("no entries: cached, not installed") << noEntries << false << true << "6";
        // "{}" parses as JSON but holds no configuration. In the next row, items has the wrong
        // type. Neither writes to the box nor yields a result.
        QTest::newRow("empty answer: nothing") << QByteArray("{}") << false << false << "";
        QTest::newRow("unreadable answer: nothing") << QByteArray(R"({"items": 5})") << false << false << "";
        QTest::newRow("failed call: nothing") << QByteArray() << false << false << "";
    }

    void fetchOutcome()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, installed);
        QFETCH(bool, cachedInBox);
        QFETCH(QString, resultVersion);
        // An empty row leaves m_answer as nullopt, which the scripted fetcher reports as a failed
        // call.
        if (!answer.isEmpty())
            m_answer = Json::parse(answer.toStdString());

        const auto result = getServerFAQ();
        QCOMPARE(m_fetches, 1);
        // A missing result and a result without a version both compare as the empty string.
        QCOMPARE(result ? QString::fromStdString(result->version.value_or("")) : QString(), resultVersion);
        QCOMPARE(serverFaqLayer() != nullptr, installed);
        if (installed)
            QCOMPARE(serverFaqLayer()->config(), *result);
        // The local layer is loaded on every path.
        QVERIFY(localFaqLayer());

        // Whether the rules item exists shows whether the fetch was written to the box at all.
        QCOMPARE(m_box->items().contains(storeItemName(faqboxkeys::serverFAQRules)), cachedInBox);
        if (cachedInBox) {
            // The box holds the configuration as Base64 of its JSON text, so the item is decoded
            // before parsing.
            const auto text = base64DecodeString(boxItem(*m_box, faqboxkeys::serverFAQRules).toStdString());
            QVERIFY(text);
            const auto stored = FaqConversationsConfig::fromJsonText(*text);
            QVERIFY(stored);
            QCOMPARE(*stored, *result);
            QVERIFY(Json::parse(*text) == result->toJson());  // the written (wrapped) form
            QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQVersion), resultVersion);
            // The timestamp item holds the fetched ttlSeconds, not a time: for the first row it is
            // "900".
            QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQTimestamp), QString::number(*result->ttlSeconds));
            QCOMPARE(manager().cachedConfig(), result);
            // lastFetchMs records the virtual time of the fetch. cacheValidity measures the 30
            // minutes from it.
            QCOMPARE(manager().lastFetchMs(), std::optional<qint64>(m_clock->nowMs()));
        } else {
            // When nothing was written, no fetch is recorded, so the cache is not valid either.
            QVERIFY(!manager().lastFetchMs());
            QVERIFY(!manager().isCacheValid());
        }
    }

    // ---- "since" ---------------------------------------------------------------------------------

    void sinceFromTheBox_data()
    {
        // A null QString marks the item as absent, unlike the "empty" row, which stores an empty
        // string.
        QTest::addColumn<QString>("stored");  // null: absent
        QTest::addColumn<std::optional<qint64>>("since");
        QTest::newRow("absent") << QString() << std::optional<qint64>();
        QTest::newRow("decimal") << "172800" << std::optional<qint64>(172800);
        // A negative number is passed on as it is. Only text that is not a whole decimal number
        // gives no "since": "soon", "" and "1.5".
        QTest::newRow("negative") << "-5" << std::optional<qint64>(-5);
        QTest::newRow("not a number") << "soon" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("fraction") << "1.5" << std::optional<qint64>();
    }

    void sinceFromTheBox()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<qint64>, since);
        if (!stored.isNull())
            putBox(faqboxkeys::serverFAQTimestamp, stored);
        // The result is ignored; only the "since" the fetcher received is checked.
        getServerFAQ();
        QCOMPARE(m_since.size(), std::size_t(1));
        QCOMPARE(m_since.front().has_value(), since.has_value());
        if (since)
            QCOMPARE(*m_since.front(), *since);
    }

    void sinceIsTheLastFetchedTtl()
    {
        // The first run stores ttl 600 as the timestamp item.
        m_answer = configJson("1", 600, {});
        getServerFAQ();
        QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQTimestamp), QStringLiteral("600"));

        // A later run (nothing cached in memory): the stored ttl goes out as "since"; an answer
        // without ttl or version leaves the stored values as they were.
        manager().resetState();
        Json noTtl = configJson("x", std::nullopt, {});
        // The answer lacks both version and ttlSeconds, so neither stored item should change.
        noTtl.erase("version");
        m_answer = noTtl;
        getServerFAQ();
        QCOMPARE(m_since.size(), std::size_t(2));
        QCOMPARE(m_since.back(), std::optional<std::int64_t>(600));
        QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQTimestamp), QStringLiteral("600"));
        QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQVersion), QStringLiteral("1"));

        // A third run still sends 600, which shows that the answer without a ttl did not clear the
        // stored value.
        manager().resetState();
        getServerFAQ();
        QCOMPARE(m_since.back(), std::optional<std::int64_t>(600));
    }

    // ---- the 30-minute validity ------------------------------------------------------------------

    void cacheValidity_data()
    {
        // How many virtual milliseconds after the first fetch the second request is made, and how
        // many fetches are expected in total.
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<int>("fetches");
        QTest::newRow("at once") << qint64(0) << 1;
        // The cache is valid strictly below 30 minutes: 1,799,999 ms still serves "first", and
        // 1,800,000 ms fetches "second".
        QTest::newRow("29:59") << qint64(29 * 60'000 + 59'000) << 1;
        QTest::newRow("29:59.999") << qint64(30 * 60'000 - 1) << 1;
        QTest::newRow("30:00") << qint64(30 * 60'000) << 2;
        QTest::newRow("2 hours") << qint64(2 * 3'600'000) << 2;
    }

    void cacheValidity()
    {
        QFETCH(qint64, laterMs);
        QFETCH(int, fetches);
        // Without entries nothing is installed, so the cache alone decides.
        m_answer = configJson("first", 60, {});
        const auto first = getServerFAQ();
        QVERIFY(first);
        m_answer = configJson("second", 60, {});
        m_clock->advance(laterMs);
        // isCacheValid must agree with whether getServerFAQ fetches.
        QCOMPARE(manager().isCacheValid(), fetches == 1);
        const auto again = getServerFAQ();
        QCOMPARE(m_fetches, fetches);
        QCOMPARE(again->version, std::optional<std::string>(fetches == 1 ? "first" : "second"));
    }

    void freshBoxEntryUsedWithoutFetching()
    {
        m_answer = configJson("fetched", 60, {});
        QVERIFY(getServerFAQ());
        // The box now holds something else (another window of this process refreshed it):
        // re-reading it replaces the cached configuration, which is served while the fetch is fresh.
        putBox(faqboxkeys::serverFAQRules,
               QString::fromStdString(base64EncodeString(configJson("boxed", 60, {}).dump())));
        // initialize rereads the box, replacing the cached configuration with "boxed" while
        // keeping the last-fetch time of the earlier fetch.
        QVERIFY(runOnClock(manager().initialize(), *m_clock));
        QCOMPARE(manager().cachedConfig()->version, std::optional<std::string>("boxed"));
        // 10 minutes after that fetch is still inside the 30-minute window, so "boxed" is served
        // and the fetch count stays at 1.
        m_clock->advance(10 * 60'000);
        const auto served = getServerFAQ();
        QCOMPARE(m_fetches, 1);
        QCOMPARE(served->version, std::optional<std::string>("boxed"));
    }

    void boxEntryWithoutAFetchInThisProcessIsRefetched()
    {
        // The box holds a configuration, but this process has not fetched yet.
        putBox(faqboxkeys::serverFAQRules,
               QString::fromStdString(base64EncodeString(configJson("boxed", 60, {}).dump())));
        QVERIFY(runOnClock(manager().initialize(), *m_clock));
        QVERIFY(manager().cachedConfig());
        // Reading the box sets the cached configuration but not the last-fetch time, so the cache
        // counts as stale and the next request fetches.
        QVERIFY(!manager().isCacheValid());
        m_answer = configJson("fetched", 60, {});
        QCOMPARE(getServerFAQ()->version, std::optional<std::string>("fetched"));
        QCOMPARE(m_fetches, 1);
    }

    // ---- no fetch once a server layer exists -----------------------------------------------------

    void noFetchOnceAServerLayerExists_data()
    {
        QTest::addColumn<bool>("fetchedFirst");
        // The derived row installs the server layer through deriveServerFaqLayer, without any
        // fetch. The fetched row installs it from an answer with entries.
        QTest::newRow("derived layer") << false;
        QTest::newRow("fetched layer") << true;
    }

    void noFetchOnceAServerLayerExists()
    {
        QFETCH(bool, fetchedFirst);
        if (fetchedFirst) {
            m_answer = configJson("fetched", 60, {"alpha"});
            QVERIFY(getServerFAQ());
        } else {
            QVERIFY(deriveServerFaqLayer());
        }
        const int before = m_fetches;
        const auto layer = serverFaqLayer();
        m_answer = configJson("newer", 60, {"beta"});
        // Three hours is far past the 30-minute window, so only the installed layer can prevent a
        // fetch.
        m_clock->advance(3 * 3'600'000);
        for (int i = 0; i < 3; ++i) {
            const auto served = getServerFAQ();
            QVERIFY(served);
            // Each request serves the installed layer's configuration, never the scripted "newer".
            QCOMPARE(*served, layer->config());
        }
        // Starting the assistant with a 5-second wait does not fetch either, and it keeps the same
        // layer object.
        QVERIFY(runOnClock(startAssistant(5'000), *m_clock));
        QCOMPARE(m_fetches, before);
        QCOMPARE(serverFaqLayer(), layer);
    }

    // ---- fallbacks --------------------------------------------------------------------------------

    void damagedBoxFallsBackToTheAsset_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not Base64") << "%%% not base64 %%%";
        QTest::newRow("not JSON") << QString::fromStdString(base64EncodeString("not json at all"));
        // Valid JSON that is not a configuration: the entry has no response.
        QTest::newRow("JSON, not a configuration") << QString::fromStdString(base64EncodeString(R"({"items": {"a": {}}})"));
        QTest::newRow("JSON array") << QString::fromStdString(base64EncodeString("[1, 2]"));
        QTest::newRow("not UTF-8") << QStringLiteral("//79/Q==");
        // The item exists but is empty.
        QTest::newRow("empty") << "";
    }

    void damagedBoxFallsBackToTheAsset()
    {
        QFETCH(QString, stored);
        putBox(faqboxkeys::serverFAQRules, stored);

        // Reading the cache directly.
        const auto read = manager().readBoxCache();
        // readBoxCache falls back to the shipped asset and also makes it the cached configuration.
        QVERIFY(read);
        QCOMPARE(*read, *m_asset);
        QCOMPARE(manager().cachedConfig(), read);

        // A failed fetch falls back the same way, leaves the item alone and installs nothing.
        manager().resetState();
        // m_answer is nullopt here, so this fetch fails.
        const auto served = getServerFAQ();
        QCOMPARE(m_fetches, 1);
        QVERIFY(served);
        QCOMPARE(*served, *m_asset);
        // The damaged item stays in the box as it was.
        QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQRules), stored);
        QVERIFY(!serverFaqLayer());
        QVERIFY(localFaqLayer());
        QCOMPARE(localFaqLayer()->config(), *m_asset);
    }

    void failedFetchUsesAGoodBoxCache()
    {
        // A readable box entry with version "boxed", ttl 77 and entry alpha.
        const Json boxed = configJson("boxed", 77, {"alpha"});
        putBox(faqboxkeys::serverFAQRules, QString::fromStdString(base64EncodeString(boxed.dump())));
        const auto served = getServerFAQ();
        QVERIFY(served);
        QCOMPARE(served->version, std::optional<std::string>("boxed"));
        QVERIFY(served->items.contains("alpha"));
        QVERIFY(!serverFaqLayer());  // a cached copy is never installed
        // Serving from the box does not record a fetch, so the cache stays invalid and the next
        // request fetches again.
        QVERIFY(!manager().isCacheValid());
        // Nothing in the box at all: nothing, and the cached configuration stays as it was.
        m_box->remove(storeItemName(faqboxkeys::serverFAQRules));
        // A failed fetch with no rules item at all yields nothing; the asset stands in for a
        // damaged item, not a missing one.
        QVERIFY(!getServerFAQ());
        QCOMPARE(manager().cachedConfig()->version, std::optional<std::string>("boxed"));
        // Both requests fetched, because the cache was never valid.
        QCOMPARE(m_fetches, 2);
    }

    void unreadableAssetLeavesTheLocalLayerAbsent_data()
    {
        QTest::addColumn<QByteArray>("asset");  // empty: no file
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{ faq");
        // Parses as JSON, but the entry has no response, so it is not a usable configuration.
        QTest::newRow("entry without response") << QByteArray(R"({"items": {"a": {"weight": 1}}})");
    }

    void unreadableAssetLeavesTheLocalLayerAbsent()
    {
        QFETCH(QByteArray, asset);
        // The directory and any file in it are removed when the test ends.
        QTemporaryDir dir;
        if (!asset.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("faq_conversations.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed when it leaves scope at the end of this block, before anything
            // reads it.
            file.write(asset);
        }
        // Points the asset lookup at the temporary directory. init and cleanup unset it again.
        qputenv("ZARVO_ASSETS_DIR", dir.path().toUtf8());
        // A damaged box item sends the box read to the asset fallback, which fails too here.
        putBox(faqboxkeys::serverFAQRules, QStringLiteral("garbage"));

        // Every source fails: box cache, fetch, local layer, derived server layer.
        QVERIFY(!manager().readBoxCache());
        QVERIFY(!getServerFAQ());
        QVERIFY(!localFaqLayer());
        QVERIFY(!deriveServerFaqLayer());
        QVERIFY(!serverFaqLayer());
        // With both layers absent the assistant still answers: the intent route, the fallback text.
        const auto reply = runOnClock(answerAssistantMessage(QStringLiteral("hello there"), QStringLiteral("en")), *m_clock);
        // The outer optional says the task finished within the clock limit; the inner value is the
        // reply itself.
        QVERIFY(reply && *reply);
        QCOMPARE((*reply)->route, AssistantRoute::intent);
        QVERIFY(QString::fromStdString((*reply)->answer).startsWith(QStringLiteral("Sorry, I didn't fully understand.")));
        QVERIFY(!(*reply)->chips.empty());
    }

    // ---- the assistant's start ---------------------------------------------------------------------

    void startWaitsForTheFetchWithinItsBound_data()
    {
        // fetchMs is how long the scripted fetch takes; boundMs is the longest time startAssistant
        // waits for it.
        QTest::addColumn<qint64>("fetchMs");
        QTest::addColumn<qint64>("boundMs");
        QTest::addColumn<bool>("fetchedBeforeDerivation");
        // 1,500 < 20,000: the start ends when the fetch answers, and the fetched layer with alpha
        // is installed.
        QTest::newRow("fetch within the bound") << qint64(1'500) << qint64(20'000) << true;
        // 30,000 > 20,000: the start ends at the bound with the derived layer, while the fetch
        // keeps running.
        QTest::newRow("fetch after the bound") << qint64(30'000) << qint64(20'000) << false;
        // A bound of 0 does not wait, so the derived layer is installed even though the fetch
        // answers after 1,500 ms.
        QTest::newRow("no wait (chat screen)") << qint64(1'500) << qint64(0) << false;
    }

    void startWaitsForTheFetchWithinItsBound()
    {
        QFETCH(qint64, fetchMs);
        QFETCH(qint64, boundMs);
        QFETCH(bool, fetchedBeforeDerivation);
        m_answer = configJson("fetched", 60, {"alpha"});
        m_answerDelayMs = fetchMs;

        const qint64 start = m_clock->nowMs();
        QVERIFY(runOnClock(startAssistant(boundMs), *m_clock));
        const qint64 took = m_clock->nowMs() - start;
        QVERIFY(serverFaqLayer());
        QCOMPARE(serverFaqLayer()->find("alpha") != nullptr, fetchedBeforeDerivation);
        // The 50 ms slack covers the 10 ms clock steps of runOnClock.
        QVERIFY(took <= (fetchedBeforeDerivation ? fetchMs + 50 : boundMs + 50));
        // When the start ended before the fetch, the preload is still running in the background.
        QCOMPARE(manager().preloadRunning(), !fetchedBeforeDerivation);

        // The late fetch still replaces the derived layer when it arrives.
        QVERIFY(m_clock->advanceUntil([this] { return !manager().preloadRunning(); }, 60'000));
        QVERIFY(serverFaqLayer()->find("alpha"));
        // Even in the late rows, the start and the background completion share a single fetch.
        QCOMPARE(m_fetches, 1);
    }

    // Without a reachable credential store (no account to fetch with) and with a damaged box, the
    // chat's service still answers from the shipped FAQ, on both routes, and asks the service nothing.
    void answersFromTheShippedFaqWithoutStores()
    {
        auto secure = std::make_shared<FakeSecureStore>();
        // The fake secure store reports itself unavailable with this message, so no account is
        // there to fetch with.
        secure->setUnavailable(QStringLiteral("the Secret Service is not running"));
        setSecureStore(secure);
        m_box->setBroken(true);
        // An answer is scripted only to show that it is never requested.
        m_answer = configJson("fetched", 60, {"alpha"});

        // FaqFetch::shippedOnly starts from the shipped asset alone; the count of 0 confirms no
        // fetch.
        QVERIFY(runOnClock(startAssistant(5'000, FaqFetch::shippedOnly), *m_clock));
        QCOMPARE(m_fetches, 0);
        QVERIFY(serverFaqLayerIsDerived());
        const auto faq = runOnClock(answerAssistantMessage(QStringLiteral("Is Zarvo safe?"), QStringLiteral("en")), *m_clock);
        QVERIFY(faq && *faq);
        QCOMPARE((*faq)->route, AssistantRoute::faq);
        // The en text of the asset's isItSafe entry. The next line's rfind(..., 0) == 0 is a
        // starts-with check.
        const auto expected = faqTextFor(*m_asset->items.find("isItSafe"), "en");
        QVERIFY(expected && (*faq)->answer.rfind(*expected, 0) == 0);
        const auto intent = runOnClock(answerAssistantMessage(QStringLiteral("hi"), QStringLiteral("en")), *m_clock);
        QVERIFY(intent && *intent);
        QCOMPARE((*intent)->route, AssistantRoute::intent);
        QVERIFY(QString::fromStdString((*intent)->answer).startsWith(QStringLiteral("Sorry, I didn't fully understand.")));
        QCOMPARE(m_fetches, 0);
        setSecureStore(nullptr);
    }

    // The asset as a named pipe in `dir`: a layer build on the worker thread waits in it until
    // feedPipeAsset writes the shipped asset's text.
    QString pipeAsset(const QTemporaryDir &dir)
    {
        // mkfifo creates a named pipe readable and writable by the owner only.
        const QString pipe = dir.filePath(QStringLiteral("faq_conversations.json"));
        // On failure an empty path is returned, which the caller checks.
        if (mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
            return QString();
        qputenv("ZARVO_ASSETS_DIR", dir.path().toUtf8());
        // Opening a FIFO for reading blocks until a writer opens it, so the build must run on the
        // worker thread for the UI thread to keep going.
        setFaqLayerBuildOnWorkerThread(true);
        return pipe;
    }

    static bool feedPipeAsset(const QString &pipe)
    {
        // The shipped asset is read from the source tree named by ZARVO_SOURCE_DIR.
        QFile asset(qEnvironmentVariable("ZARVO_SOURCE_DIR") + QStringLiteral("/assets/faq_conversations.json"));
        // Opening the FIFO for writing blocks until the worker has opened it for reading.
        QFile writer(pipe);
        if (!asset.open(QIODevice::ReadOnly) || !writer.open(QIODevice::WriteOnly))
            return false;
        const QByteArray text = asset.readAll();
        // Success means the whole text went through. The writer is closed at return, which gives
        // the reader end-of-file.
        return writer.write(text) == text.size();
    }

    // The layers are built on a worker thread: the UI thread runs on (events, timers) while the
    // build waits for its asset.
    void layersAreBuiltOffTheUiThread()
    {
        QTemporaryDir dir;
        const QString pipe = pipeAsset(dir);
        QVERIFY(!pipe.isEmpty());
        bool done = false;
        auto start = [&done]() -> QCoro::Task<void> {
            co_await startAssistant(0, FaqFetch::shippedOnly);
            done = true;
        };
        auto running = start();
        // One virtual second passes while the worker waits on the pipe.
        m_clock->advance(1'000);
        // The state is captured before the pipe is fed and checked only afterwards, so a failing
        // check cannot return early and leave the worker blocked on the pipe.
        const bool doneBeforeTheAssetWasRead = done;
        const bool layersBeforeTheAssetWasRead = localFaqLayer() || serverFaqLayer();
        // Feed the waiting worker whatever was seen above.
        QVERIFY(feedPipeAsset(pipe));
        QVERIFY(!doneBeforeTheAssetWasRead);
        QVERIFY(!layersBeforeTheAssetWasRead);
        QVERIFY(m_clock->advanceUntil([&done] { return done; }, 600'000));
        QVERIFY(serverFaqLayerIsDerived());
        QCOMPARE(localFaqLayer()->config(), *m_asset);
        QCOMPARE(m_fetches, 0);
    }

    // A fetched layer installed while the derived one is being built is kept. The build waits in
    // the thread pool behind a job the test holds until the fetch is done.
    void fetchedLayerWinsOverALateDerivation()
    {
        setFaqLayerBuildOnWorkerThread(true);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // With a single pool thread held by the job below, the derivation's build waits in the
        // queue behind it.
        pool->setMaxThreadCount(1);
        QSemaphore hold;
        pool->start([&hold] { hold.acquire(); });
        bool done = false;
        // Starts as true, so the later check shows that deriveServerFaqLayerOffThread itself
        // returned false.
        bool derived = true;
        auto derive = [&]() -> QCoro::Task<void> {
            derived = co_await deriveServerFaqLayerOffThread();
            done = true;
        };
        auto running = derive();
        m_answer = configJson("fetched", 60, {"alpha"});
        // The fetch completes and installs its layer on this thread while the build is still
        // queued.
        const bool fetched = getServerFAQ().has_value();
        const bool doneBeforeTheBuildRan = done;
        hold.release();
        // Restores the thread count for the rest of the process.
        pool->setMaxThreadCount(threads);
        QVERIFY(fetched);
        QVERIFY(!doneBeforeTheBuildRan);
        QVERIFY(m_clock->advanceUntil([&done] { return done; }, 600'000));
        // The derivation reports false when it finds a fetched layer already installed, and that
        // layer stays.
        QVERIFY(!derived);
        QVERIFY(serverFaqLayer()->find("alpha"));
        QVERIFY(!serverFaqLayerIsDerived());
        QCOMPARE(localFaqLayer()->config(), *m_asset);
    }

    void intentRouteRereadsTheBoxCache()
    {
        // A start without waiting, after which the box is changed behind the manager's back.
        QVERIFY(runOnClock(startAssistant(0), *m_clock));
        putBox(faqboxkeys::serverFAQRules, QString::fromStdString(base64EncodeString(configJson("boxed", 60, {"alpha"}).dump())));
        // The cached configuration is not yet "boxed" before detection runs.
        QVERIFY(!manager().cachedConfig() || manager().cachedConfig()->version != std::optional<std::string>("boxed"));
        // The input has extra spaces and mixed case, yet resolves to addDevice with confidence
        // 1.0.
        const auto result = runOnClock(ZarvoNLUService::shared().detectWithServer("  Add   a DEVICE ", "en"), *m_clock);
        QVERIFY(result);
        QCOMPARE(result->intent, ZarvoIntent::addDevice);
        QCOMPARE(result->confidence, 1.0);
        // Detection reread the box cache, so the cached configuration is now "boxed".
        QCOMPARE(manager().cachedConfig()->version, std::optional<std::string>("boxed"));
        QVERIFY(!serverFaqLayer()->find("alpha"));  // the layers are not touched
    }

    // ---- one fetch from the devbackend -------------------------------------------------------------

    void fetchFromTheDevbackend()
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            ZARVO_SKIP_MISSING("zarvo-devbackend was not built (ZARVO_DEVBACKEND unset)");
        m_clock.reset();  // real network: the real clock
        // A local devbackend process; start reports why it failed through error.
        testing::DevBackend server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        testing::ScriptedPinger pinger;
        // The pinger reports only this probe host as reachable.
        pinger.reachable = {QStringLiteral("global.probe.test")};
        Pinger::setCurrent(&pinger);
        testing::FakeStores stores;
        // The test's box is installed so the values the fetch writes can be read back.
        setBoxStore(m_box);
        testing::resetSession();
        // Removes the scripted fetcher set in init, so the request goes to the devbackend.
        manager().setFetcher({});

        // Sign-in, key generation and the handshake must all succeed before the FAQ request can be
        // made.
        testing::runVoid(AuthService::checkAuthentication());
        QVERIFY(AppState::userID);
        QVERIFY(testing::runTask(generateAndSaveUserKeys()).value_or(false));
        QVERIFY(testing::runTask(ApiCaller::shared().processHandShake()).value_or(false));

        Json served = configJson("dev-3", 4321, {"devEntry"});
        // Adds en chips to the entry, so the reply below can be checked for them.
        served["items"]["devEntry"]["response"]["chips"] = {{"en", {"dev chip"}}};
        // Publishes this configuration on the devbackend through its admin route.
        QVERIFY(server.admin("PUT", QStringLiteral("/admin/faq"), served));

        const auto result = testing::runTask(manager().getServerFAQ()).value_or(std::nullopt);
        Pinger::setCurrent(nullptr);
        QVERIFY(result);
        QCOMPARE(result->version, std::optional<std::string>("dev-3"));
        QVERIFY(serverFaqLayer() && serverFaqLayer()->find("devEntry"));
        // ttl 4321 is stored as the timestamp item and "dev-3" as the version.
        QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQTimestamp), QStringLiteral("4321"));
        QCOMPARE(boxItem(*m_box, faqboxkeys::serverFAQVersion), QStringLiteral("dev-3"));
        // The last path segment of the request shows which endpoint the fetch called.
        QCOMPARE(ApiCaller::shared().lastRequestUrl().section(QLatin1Char('/'), -1), QStringLiteral("listFaqConversations"));

        // The fetched layer answers first.
        const auto reply = testing::runTask(answerAssistantMessage(QStringLiteral("devEntry phrase"), QStringLiteral("en")));
        QVERIFY(reply && *reply);
        QCOMPARE((*reply)->route, AssistantRoute::faq);
        QCOMPARE((*reply)->faqKey, std::string("devEntry"));
        QCOMPARE((*reply)->chips, std::vector<std::string>{"dev chip"});
        QVERIFY(QString::fromStdString((*reply)->answer).startsWith(QStringLiteral("answer of devEntry")));
    }
};

ZARVO_TEST_GUILESS_MAIN(TestServerFaq)
#include "test_server_faq.moc"
