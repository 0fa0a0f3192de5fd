/*
 * Checks the app's utility layer against fakes: translation lookup from a JSON asset found through
 * ZARVO_ASSETS_DIR, locale-driven time and date formatting, typed preferences kept in a fake
 * user-defaults store, and helpers that create and empty data folders. Before every test, init
 * installs a fresh FakeUserDefaults, resets the in-memory current tab to unknown and makes US
 * English the default locale, so stored values and formats never carry over between tests.
 * Preference getters and setters are wrapped in run to get their results, and m_defaults lets a
 * test plant raw stored values or inspect what a setter wrote.
 */
#include "app/foundation/testsupport.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/time/virtualtime.h"
#include "app/util/files.h"
#include "app/util/preferences.h"
#include "app/util/timeformat.h"
#include "app/util/translations.h"
#include "platform/fake/fakestores.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvo;
using zarvo::test::run;

namespace {

// Fixture table: one key with German and English texts and an empty French text, one key without
// English, and two entries of the wrong shape, each used by a row of getStringFollowsTheLanguage.
const QByteArray translationsJson = R"({
  "hello": {"en": "Hello", "de": "Hallo", "fr": ""},
  "only_german": {"de": "Nur Deutsch"},
  "not_an_object": "plain text",
  "english_not_text": {"en": 5}
})";

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Succeeds only when the file opens and every byte is written; Truncate drops older content
    // when a row rewrites the same path.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// ICU separates the day period with narrow or plain no-break spaces; compare with plain blanks.
QString plainSpaces(QString text)
{
    return text.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
}

}  // namespace

class UtilTest : public QObject
{
    Q_OBJECT

private:
    // One temporary directory for the whole test object; getStringFollowsTheLanguage rewrites
    // translations.json in it for every row.
    QTemporaryDir m_dir;
    // Kept alongside the installed store so tests can plant raw values behind the preference API
    // and read what setters stored; replaced in init before each test.
    std::shared_ptr<FakeUserDefaults> m_defaults;

private slots:
    void init()
    {
        m_defaults = std::make_shared<FakeUserDefaults>();
        setUserDefaults(m_defaults);
        // Reset so each test starts with no tab in memory; once set, the in-memory tab is what
        // getCurrentTab returns, as currentTabIsReadOnceThenKeptInMemory shows.
        AppState::currentTab = TabsEnum::unknown;
        // Tests that set no locale therefore translate and format as US English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Dropped after each test so later tests load translations from the default asset location
    // again.
    void cleanup() { qunsetenv("ZARVO_ASSETS_DIR"); }

    // --- translations

    void getStringFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The region is ignored: de_CH uses the table's de entry.
        QTest::newRow("language entry, region ignored") << "de_CH" << "hello" << "Hallo";
        QTest::newRow("language entry") << "de_DE" << "hello" << "Hallo";
        // An empty text counts as missing, so French falls back to English.
        QTest::newRow("empty language text falls back to en") << "fr_FR" << "hello" << "Hello";
        QTest::newRow("missing language falls back to en") << "ja_JP" << "hello" << "Hello";
        // Without an en text the key itself comes back, even though a de text exists.
        QTest::newRow("no en text gives the key") << "ja_JP" << "only_german" << "only_german";
        QTest::newRow("missing key gives the key") << "de_DE" << "missing_key" << "missing_key";
        // Entries that aren't objects, or whose en value isn't a string, act like missing text and
        // give the key.
        QTest::newRow("entry not an object") << "en_US" << "not_an_object" << "not_an_object";
        QTest::newRow("en not a text") << "ja_JP" << "english_not_text" << "english_not_text";
    }
    void getStringFollowsTheLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(writeFile(m_dir.filePath("translations.json"), translationsJson));
        qputenv("ZARVO_ASSETS_DIR", m_dir.path().toUtf8());
        QVERIFY(initTranslations());
        // The locale changes only after loading, so lookups must follow the default locale at call
        // time, not at load time.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(getString(key), expected);
    }

    void unusableAssetGivesTheKeys_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        // Truncated JSON, a top-level array, bytes that aren't UTF-8, and no file at all; present
        // is false only for the last, which writes nothing.
        QTest::newRow("not JSON") << QByteArray("{\"hello\": {\"en\": ") << true;
        QTest::newRow("JSON array") << QByteArray("[{\"hello\": {\"en\": \"Hello\"}}]") << true;
        // The explicit size of 3 is needed because the data starts with a NUL byte, which would
        // otherwise end the string at once.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) << true;
        QTest::newRow("missing") << QByteArray() << false;
    }
    void unusableAssetGivesTheKeys()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        // Start from a loaded table, so a failed reload must drop it.
        QVERIFY(loadTranslations(translationsJson));
        QCOMPARE(getString("hello"), QString("Hello"));
        QTemporaryDir dir;
        if (present)
            QVERIFY(writeFile(dir.filePath("translations.json"), content));
        qputenv("ZARVO_ASSETS_DIR", dir.path().toUtf8());
        // Every unusable file, and a missing one, makes initTranslations report failure.
        QVERIFY(!initTranslations());
        // The table loaded above is gone, so lookups return the key; the empty key returns itself.
        QCOMPARE(getString("hello"), QString("hello"));
        QCOMPARE(getString(""), QString(""));
    }

    void sourceAssetLoadsInDevelopment()
    {
        // ZARVO_ASSETS_DIR is unset here, so the default asset is read; a real key translating to
        // something other than itself proves it loaded.
        QVERIFY(initTranslations());
        const QString key = "about_to_create_zarvo_network";
        QVERIFY(getString(key) != key);
    }

    // --- time formatting (the tests run with TZ=UTC)

    void timeFormatting_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("date");
        const qint64 evening = 1'700'000'000'123;  // 2023-11-14 22:13:20 UTC
        const qint64 morning = 1'704'445'507'000;  // 2024-01-05 09:05:07 UTC
        // en_US gives 12-hour time and month/day/year; de_DE gives 24-hour time and
        // day.month.year.
        QTest::newRow("en_US") << "en_US" << evening << "10:13 PM" << "11/14/2023";
        QTest::newRow("de_DE") << "de_DE" << evening << "22:13" << "14.11.2023";
        QTest::newRow("en_GB") << "en_GB" << morning << "09:05" << "05/01/2024";
        // C is read as en_US, with no leading zero on the hour, month or day.
        QTest::newRow("C means en_US") << "C" << morning << "9:05 AM" << "1/5/2024";
        // A locale name ICU cannot read: the fixed fallbacks.
        QTest::newRow("unreadable locale, evening") << QString(200, QLatin1Char('x')) << evening << "22:13:20"
                                                    << "2023-11-14";
        // This name also fails to parse; the fallback time keeps seconds without a leading zero on
        // the hour (9:05:07), and the date is year-month-day.
        QTest::newRow("unreadable locale, morning") << "en_US@calendar=x;;" << morning << "9:05:07" << "2024-01-05";
    }
    void timeFormatting()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, ms);
        QFETCH(QString, time);
        QFETCH(QString, date);
        // Only the time goes through plainSpaces, since the AM/PM separator is where ICU puts its
        // no-break spaces.
        QCOMPARE(plainSpaces(getTimeFromUnixTimeHourFormat(ms, locale)), time);
        QCOMPARE(getLocalTimeFromUnix(ms, locale), date);
    }

    void timeFormattingUsesThePlatformLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Without a locale argument both functions follow the default QLocale: German gives
        // 24-hour time and day.month.year.
        QCOMPARE(getTimeFromUnixTimeHourFormat(1'700'000'000'123), QString("22:13"));
        QCOMPARE(getLocalTimeFromUnix(1'700'000'000'123), QString("14.11.2023"));
    }

    // --- preferences

    void preferenceDefaults()
    {
        // These are the defaults that every unreadable stored value also falls back to in
        // unreadableStoredPreferencesGiveDefaultsAndStay.
        QCOMPARE(run(getCurrentTab()), TabsEnum::vpn);
        QCOMPARE(run(getCurrentVpnType()), VpnTypeEnum::zarvo);
        QCOMPARE(run(getCurrentOnboardingState()), OnboardingState::firstTime);
        QCOMPARE(run(getAvatarExperienceChoice()), std::nullopt);
        QCOMPARE(run(getProtectionChoiceSkipped()), false);
        QVERIFY(run(getRecentVpnRegions()).isEmpty());
    }

    void enumPreferencesRoundTripByName()
    {
        for (TabsEnum tab : {TabsEnum::home, TabsEnum::vpn, TabsEnum::settings, TabsEnum::unknown}) {
            QVERIFY(run(saveTab(tab)));
            // saveTab sets the in-memory tab as well as storing it.
            QCOMPARE(AppState::currentTab, tab);
            QCOMPARE(run(getCurrentTab()), tab);
        }
        // Enums are stored by name as text, not by number: the last tab saved is stored as the
        // string unknown.
        QCOMPARE(m_defaults->values().value("currentTabKey"), QVariant(QString("unknown")));
        for (VpnTypeEnum type : {VpnTypeEnum::avatar, VpnTypeEnum::zarvo}) {
            QVERIFY(run(saveVpnType(type)));
            QCOMPARE(run(getCurrentVpnType()), type);
        }
        // Walks every OnboardingState from 0 to onboardingComplete, relying on the values being
        // contiguous.
        for (int i = 0; i <= int(OnboardingState::onboardingComplete); ++i) {
            QVERIFY(run(saveOnboardingState(OnboardingState(i))));
            QCOMPARE(run(getCurrentOnboardingState()), OnboardingState(i));
        }
        QCOMPARE(m_defaults->values().value("avatarVpnOnboardingStateKey"), QVariant(QString("onboardingComplete")));
    }

    void currentTabIsReadOnceThenKeptInMemory()
    {
        m_defaults->setRaw(prefs::currentTabKey, QString("settings"));
        QCOMPARE(run(getCurrentTab()), TabsEnum::settings);
        QCOMPARE(AppState::currentTab, TabsEnum::settings);
        // The in-memory tab wins over the store from now on; a tap sets it without storing.
        m_defaults->setRaw(prefs::currentTabKey, QString("home"));
        AppState::currentTab = TabsEnum::vpn;
        QCOMPARE(run(getCurrentTab()), TabsEnum::vpn);
        // The store still holds home: setting AppState::currentTab directly writes nothing.
        QCOMPARE(m_defaults->values().value("currentTabKey"), QVariant(QString("home")));
    }

    void unreadableStoredPreferencesGiveDefaultsAndStay_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        // Names match case-sensitively, and a value that isn't text is unreadable too.
        QTest::newRow("tab unknown name") << "currentTabKey" << QVariant(QString("Home"));
        QTest::newRow("tab boolean") << "currentTabKey" << QVariant(true);
        QTest::newRow("vpn type unknown") << "vpnTypeKey" << QVariant(QString("classic"));
        QTest::newRow("onboarding unknown") << "avatarVpnOnboardingStateKey" << QVariant(QString("done"));
        // An empty choice reads as no choice.
        QTest::newRow("choice empty") << "avatarExperienceChoiceKey" << QVariant(QString());
        QTest::newRow("choice boolean") << "avatarExperienceChoiceKey" << QVariant(true);
        // Only the text true, in any case, counts; yes reads as false.
        QTest::newRow("skipped not true") << "protectionChoiceSkippedKey" << QVariant(QString("yes"));
        QTest::newRow("regions not JSON") << "recentVpnRegionsKey" << QVariant(QString("[{\"regionName\":"));
        // Base64 text is not accepted as the regions list.
        QTest::newRow("regions Base64") << "recentVpnRegionsKey" << QVariant(QString("W3sicmVnaW9uTmFtZSI6ImEifV0="));
        QTest::newRow("regions object") << "recentVpnRegionsKey" << QVariant(QString("{\"regionName\":\"a\"}"));
        // One bad entry empties the whole list, not just that entry.
        QTest::newRow("regions entry without time")
            << "recentVpnRegionsKey" << QVariant(QString("[{\"regionName\":\"a\",\"timestamp\":1},{\"regionName\":\"b\"}]"));
        QTest::newRow("regions name not text")
            << "recentVpnRegionsKey" << QVariant(QString("[{\"regionName\":7,\"timestamp\":1}]"));
        QTest::newRow("regions boolean") << "recentVpnRegionsKey" << QVariant(false);
    }
    void unreadableStoredPreferencesGiveDefaultsAndStay()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        m_defaults->setRaw(key, stored);
        // Every getter is checked, whichever key is bad, so one unreadable value never changes the
        // others' defaults.
        QCOMPARE(run(getCurrentTab()), TabsEnum::vpn);
        AppState::currentTab = TabsEnum::unknown;
        QCOMPARE(run(getCurrentVpnType()), VpnTypeEnum::zarvo);
        QCOMPARE(run(getCurrentOnboardingState()), OnboardingState::firstTime);
        QCOMPARE(run(getAvatarExperienceChoice()), std::nullopt);
        QCOMPARE(run(getProtectionChoiceSkipped()), false);
        QVERIFY(run(getRecentVpnRegions()).isEmpty());
        // Reading neither rewrites nor deletes the bad value: it stays exactly as stored.
        QCOMPARE(m_defaults->values().value(key), stored);
    }

    void textPreferences()
    {
        QVERIFY(run(saveAvatarExperienceChoice("guided")));
        QCOMPARE(run(getAvatarExperienceChoice()), std::optional<QString>("guided"));
        QVERIFY(run(clearAvatarExperienceChoice()));
        // Clearing removes the key rather than storing an empty value.
        QVERIFY(!m_defaults->values().contains("avatarExperienceChoiceKey"));

        QVERIFY(run(saveProtectionChoiceSkipped(true)));
        // A boolean is stored as the text true.
        QCOMPARE(m_defaults->values().value("protectionChoiceSkippedKey"), QVariant(QString("true")));
        QCOMPARE(run(getProtectionChoiceSkipped()), true);
        // Reading ignores case.
        m_defaults->setRaw("protectionChoiceSkippedKey", QString("TrUe"));
        QCOMPARE(run(getProtectionChoiceSkipped()), true);
        QVERIFY(run(saveProtectionChoiceSkipped(false)));
        QCOMPARE(run(getProtectionChoiceSkipped()), false);
    }

    void connectedVideoIsSeenOnce()
    {
        // Returns true only on the first call, which stores true under connectedVideoSeenKey;
        // later calls return false.
        QCOMPARE(run(markConnectedVideoSeen()), true);
        QCOMPARE(m_defaults->values().value("connectedVideoSeenKey"), QVariant(true));
        QCOMPARE(run(markConnectedVideoSeen()), false);
        QCOMPARE(run(markConnectedVideoSeen()), false);
    }

    void recentRegions()
    {
        // VirtualTime fixes the clock the saves read, so each save gets a known timestamp.
        VirtualTime vt(1'700'000'000'000);
        auto names = [] {
            QStringList list;
            for (const RecentVpnRegion &r : run(getRecentVpnRegions()))
                list.append(r.regionName);
            return list;
        };
        QVERIFY(run(saveRecentVpnRegion("a")));
        vt.advance(1000);
        QVERIFY(run(saveRecentVpnRegion("b")));
        vt.advance(1000);
        QVERIFY(run(saveRecentVpnRegion("c")));
        QCOMPARE(names(), QStringList({"c", "b", "a"}));

        // Saving one already listed moves it to the front with the new time, without a duplicate.
        vt.advance(1000);
        QVERIFY(run(saveRecentVpnRegion("a")));
        QCOMPARE(names(), QStringList({"a", "c", "b"}));
        // The clock began at 1'700'000'000'000 and advanced three times by 1000, so a's new time
        // is 1'700'000'003'000.
        QCOMPARE(run(getRecentVpnRegions()).first(), (RecentVpnRegion{"a", 1'700'000'003'000}));

        // A fourth distinct region pushes the oldest out.
        vt.advance(1000);
        QVERIFY(run(saveRecentVpnRegion("d")));
        // The list holds at most three: adding d drops b, whose time is oldest.
        QCOMPARE(names(), QStringList({"d", "a", "c"}));

        QVERIFY(run(clearRecentVpnRegions()));
        // Clearing stores an empty string under the key rather than removing it, unlike
        // clearAvatarExperienceChoice.
        QCOMPARE(m_defaults->values().value("recentVpnRegionsKey"), QVariant(QString()));
        QVERIFY(names().isEmpty());
    }

    void recentRegionsAreReadNewestFirst()
    {
        // Stored out of order; reading sorts by timestamp, newest first, not by position.
        m_defaults->setRaw("recentVpnRegionsKey",
                           QString(R"([{"regionName":"old","timestamp":1000},{"regionName":"new","timestamp":3000},)"
                                   R"({"regionName":"mid","timestamp":2000}])"));
        const QList<RecentVpnRegion> expected{{"new", 3000}, {"mid", 2000}, {"old", 1000}};
        QCOMPARE(run(getRecentVpnRegions()), expected);
    }

    // --- files

    void documentsPathFromTheEnvironment()
    {
        QTemporaryDir dir;
        const QString wanted = dir.filePath("data/zarvo");
        qputenv("ZARVO_DATA_DIR", wanted.toUtf8());
        // Reset with an empty path so documentsPath takes its value from ZARVO_DATA_DIR.
        setDocumentsPath({});
        QCOMPARE(documentsPath(), wanted);
        // documentsPath creates the folder, including its missing data parent.
        QVERIFY(QDir(wanted).exists());
        qunsetenv("ZARVO_DATA_DIR");
        // Reset again so later tests don't keep the temporary path.
        setDocumentsPath({});
    }

    void tmpFolderAndDeleteAllFiles()
    {
        QTemporaryDir dir;
        // Appends tmp and creates the missing nested parents; a second call returns the same path.
        const QString tmp = getAppDataTmpFolder(dir.filePath("nested/base"));
        QCOMPARE(tmp, dir.filePath("nested/base/tmp"));
        QVERIFY(QDir(tmp).exists());
        QCOMPARE(getAppDataTmpFolder(dir.filePath("nested/base")), tmp);

        QVERIFY(QDir(tmp).mkpath("a/b/c"));
        QVERIFY(writeFile(tmp + "/top.txt", "1"));
        QVERIFY(writeFile(tmp + "/.hidden", "2"));
        QVERIFY(writeFile(tmp + "/a/b/deep.json", "3"));
        // deleteAllFiles must remove this symbolic link too, along with plain files, hidden files
        // and nested folders.
        QVERIFY(QFile::link(tmp + "/top.txt", tmp + "/a/link"));
        QVERIFY(deleteAllFiles(tmp));
        // The folder itself stays; only its contents go.
        QVERIFY(QDir(tmp).exists());
        QVERIFY(QDir(tmp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

        // A missing folder counts as success and is not created.
        QVERIFY(deleteAllFiles(dir.filePath("does/not/exist")));
        QVERIFY(!QDir(dir.filePath("does")).exists());
    }
};

QTEST_GUILESS_MAIN(UtilTest)
#include "tst_util.moc"
