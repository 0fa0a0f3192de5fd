// What a group name stands for from one device, and a network badge's initials.
#include "core/text/names.h"

#include <QtTest>

using namespace zarvo;

// Each *_data slot fills a table whose rows QtTest runs one at a time through the slot of the same
// name, with the row's columns read back by QFETCH.
class NamesTest : public QObject {
    Q_OBJECT

private slots:
    void userNameFromGroupName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("deviceID");  // "-": no device ID
        QTest::addColumn<QString>("expected");
        // The paired form joins two "device|name" halves with "||". A device that matches one half
        // expects the other half's name. A device matching neither half expects the first half's
        // name.
        const QString paired = QStringLiteral("devA|Alice||devB|Bob");
        QTest::newRow("paired, device A sees B") << paired << "devA" << "Bob";
        QTest::newRow("paired, device B sees A") << paired << "devB" << "Alice";
        QTest::newRow("paired, a third device sees A") << paired << "devC" << "Alice";
        // Without a device ID, and also with an empty one, even a well-formed paired name is
        // expected to give an empty string, not a name.
        QTest::newRow("no device ID") << paired << "-" << "";
        QTest::newRow("empty device ID") << paired << "" << "";
        QTest::newRow("empty name") << "" << "devA" << "No Name";
        // A single bar does not make a paired name, so this text is expected to come back as it
        // is.
        QTest::newRow("plain name unchanged") << "Home | Office" << "devA" << "Home | Office";
        // These rows cover malformed halves: a half with no bar, and a marker with nothing after
        // it. The expected names pin down how each case resolves.
        QTest::newRow("picked half without a bar gives the second part") << "devA||plain" << "devX" << "plain";
        QTest::newRow("mine, second half without a bar") << "devA|Alice||plain" << "devA" << "plain";
        QTest::newRow("trailing pair marker") << "devA|Alice||" << "devB" << "Alice";
    }
    void userNameFromGroupName()
    {
        QFETCH(QString, name);
        QFETCH(QString, deviceID);
        QFETCH(QString, expected);
        // The "-" marker becomes std::nullopt, so the absent-ID row stays distinct from the
        // empty-string row, which passes a present but empty ID.
        const std::optional<std::string> id =
            deviceID == QLatin1String("-") ? std::nullopt : std::optional<std::string>(deviceID.toStdString());
        QCOMPARE(QString::fromStdString(getUserNameFromGroupName(name.toStdString(), id)), expected);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("deviceID");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first word") << "home network" << 1 << "d1" << "H";
        // The double space must not produce an empty word; two initials are still expected here.
        QTest::newRow("two words") << "home  network" << 2 << "d1" << "HN";
        QTest::newRow("count beyond the words") << "office" << 3 << "d1" << "O";
        // A name with no words, the name "Zarvo" itself, and a call with no device ID are all
        // expected to give "Z".
        QTest::newRow("spaces only") << "   " << 1 << "d1" << "Z";
        QTest::newRow("surrounding spaces") << "  zeta lab " << 1 << "d1" << "Z";
        QTest::newRow("Zarvo fallback") << "Zarvo" << 1 << "d1" << "Z";
        QTest::newRow("no device ID") << "home" << 1 << "-" << "Z";
        // The result is compared as UTF-8 text, so the initial must be the whole uppercased code
        // point, not its first byte.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("ärzte netz") << 1 << "d1" << QString::fromUtf8("Ä");
        // Paired names are resolved before initials are taken: device d1 sees "bob", which is
        // uppercased to "B".
        QTest::newRow("paired name from A") << "d1|Alice||d2|bob" << 1 << "d1" << "B";
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(QString, deviceID);
        QFETCH(QString, expected);
        const std::optional<std::string> id =
            deviceID == QLatin1String("-") ? std::nullopt : std::optional<std::string>(deviceID.toStdString());
        QCOMPARE(QString::fromStdString(getInitials(name.toStdString(), count, id)), expected);
    }
};

QTEST_APPLESS_MAIN(NamesTest)
#include "test_names.moc"
