/*
 * Resolves typed text to one device of a list: an exact device ID wins outright, otherwise a
 * case-insensitive match on the shown saved name must be unique, and every failure carries a
 * one-line message listing the candidates as "name (ID)".
 */
#include "app/networks/devicelookup.h"

#include "app/state/appstate.h"

#include <QStringList>

namespace zarvo {

namespace {

QString label(const Device &device)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(getUserSavedDeviceName(device)),
                                         QString::fromStdString(device.deviceID));
}

}  // namespace

DeviceLookup findDeviceByName(const std::vector<Device> &devices, const QString &text)
{
    const QString wanted = text.trimmed();
    DeviceLookup result;
    if (wanted.isEmpty()) {
        result.error = QStringLiteral("no device was named");
        return result;
    }
    // The ID pass runs before any name comparison, so a device whose saved name equals another
    // device's ID still loses to that ID; devices with an empty ID are skipped here.
    for (const Device &device : devices) {
        if (!device.deviceID.empty() && QString::fromStdString(device.deviceID) == wanted) {
            result.device = device;
            return result;
        }
    }
    QStringList matches, all;
    for (const Device &device : devices) {
        all << label(device);
        if (QString::fromStdString(getUserSavedDeviceName(device)).compare(wanted, Qt::CaseInsensitive) == 0) {
            matches << label(device);
            result.device = device;
        }
    }
    if (matches.size() == 1)
        return result;
    // Reached with zero or several name matches; the reset drops the last match that the loop
    // stored along the way.
    result.device.reset();
    if (matches.isEmpty())
        result.error = QStringLiteral("no device is named \"%1\"; the devices are: %2")
                           .arg(wanted, all.isEmpty() ? QStringLiteral("none") : all.join(QStringLiteral(", ")));
    else
        result.error = QStringLiteral("\"%1\" names several devices: %2; give the device ID")
                           .arg(wanted, matches.join(QStringLiteral(", ")));
    return result;
}

}  // namespace zarvo
