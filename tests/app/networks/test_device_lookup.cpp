// Naming a device from the command line: a device ID wins, a shown name must match exactly one
// device, and a miss or a tie names the candidates.
#include "app/networks/devicelookup.h"
#include "app/state/appstate.h"

#include <QtTest>

using namespace zarvo;

namespace {

// Builds a Device whose shown name lives in deviceInfo only when a name is given, so d2 below has
// no shown name and can be found only through its nickname.
Device device(const std::string &id, std::optional<std::string> name, std::optional<std::string> nickname = {})
{
    Device d;
    d.deviceID = id;
    if (name)
        d.deviceInfo = DeviceInfo{name, std::nullopt};
    d.nickname = std::move(nickname);
    return d;
}

}  // namespace

class TestDeviceLookup : public QObject {
    Q_OBJECT

private slots:
    void lookup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("foundID");    // empty: no single match
        QTest::addColumn<QString>("errorHas");   // a text the error must hold
        QTest::newRow("device ID") << "d2" << "d2" << "";
        QTest::newRow("shown name, other case") << "LAPTOP" << "d1" << "";
        QTest::newRow("nickname") << "phone" << "d2" << "";
        // d4's own name is Workstation; the test body saves "Desk" for d4, so this row expects the
        // locally saved name to be searched.
        QTest::newRow("local name beats the device's own") << "Desk" << "d4" << "";
        QTest::newRow("spaces around") << "  phone " << "d2" << "";
        // d3 is named "Tablet" and another device has the ID "Tablet"; the expected "Tablet" means
        // the ID match is taken over the name match.
        QTest::newRow("ID that is another's name") << "Tablet" << "Tablet" << "";
        // d5 and d6 share the name "Twin", so neither is chosen and the error lists both as "name
        // (ID)".
        QTest::newRow("tie names both") << "Twin" << "" << "Twin (d5), Twin (d6)";
        // A miss lists the devices in list order, so the text starts with the first device, Laptop
        // (d1).
        QTest::newRow("miss lists all") << "nothing" << "" << "the devices are: Laptop (d1)";
        QTest::newRow("empty") << "" << "" << "no device was named";
        QTest::newRow("non-ASCII") << "Ωmega" << "" << "no device is named";
    }
    void lookup()
    {
        QFETCH(QString, text);
        QFETCH(QString, foundID);
        QFETCH(QString, errorHas);
        // The saved-name map is shared static state; clearing it here and again at the end keeps
        // one row's names from reaching the next row or test.
        AppState::userSavedDeviceNamesMap.clear();
        AppState::userSavedDeviceNamesMap.set("d4", "Desk");
        const std::vector<Device> devices{device("d1", "Laptop"),
                                          device("d2", std::nullopt, "phone"),
                                          device("d3", "Tablet"),
                                          device("Tablet", "Spare"),
                                          device("d4", "Workstation"),
                                          device("d5", "Twin"),
                                          device("d6", "Twin")};
        const DeviceLookup found = findDeviceByName(devices, text);
        QCOMPARE(found.device ? QString::fromStdString(found.device->deviceID) : QString(), foundID);
        // A found device and an error exclude each other: the error is empty exactly when an ID is
        // expected.
        QCOMPARE(found.error.isEmpty(), !foundID.isEmpty());
        // Rows that expect a match give an empty errorHas, and every string contains the empty
        // string, so this check passes on its own for them.
        QVERIFY2(found.error.contains(errorHas), qPrintable(found.error));
        AppState::userSavedDeviceNamesMap.clear();
    }
};

QTEST_GUILESS_MAIN(TestDeviceLookup)
#include "test_device_lookup.moc"
