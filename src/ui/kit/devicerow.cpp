/*
 * Turns a device record into the display content of one list row: its icon, title, subtitle,
 * trailing marker and tap arrow. computeDeviceRow reads the device, an optional matching VPN
 * region and the session facts in DeviceRowContext. toVariantMap then turns the result into
 * string-keyed values for QML, mapping each enum to a fixed name.
 */
#include "ui/kit/devicerow.h"

#include <string_view>

namespace zarvo {

namespace {
QString q(const std::optional<std::string> &s) { return s ? QString::fromStdString(*s) : QString(); }

// Used when the context gives no savedDeviceName. An empty deviceInfo name counts as missing, so
// the nickname is used instead.
QString defaultSavedName(const Device &d)
{
    if (d.deviceInfo && d.deviceInfo->name && !d.deviceInfo->name->empty())
        return QString::fromStdString(*d.deviceInfo->name);
    return q(d.nickname);
}

// Whether `text` holds `needle` (lower-case ASCII) regardless of ASCII case; no copy is made, as
// this runs for every row of every rebuild.
bool containsNoCase(std::string_view text, std::string_view needle)
{
    // Only ASCII A to Z are folded to lower case; every other byte, including UTF-8 sequences, is
    // compared unchanged.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The loop bound keeps every text[at + i] inside the text. A needle longer than the text runs
    // no iteration and gives false.
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() && lower(text[at + i]) == needle[i])
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

QString iconName(DeviceRowContent::Icon icon)
{
    switch (icon) {
    case DeviceRowContent::Icon::Computer: return QStringLiteral("computer");
    case DeviceRowContent::Icon::VpnLock: return QStringLiteral("vpn_lock");
    case DeviceRowContent::Icon::Hub: return QStringLiteral("hub");
    case DeviceRowContent::Icon::Phone: return QStringLiteral("smartphone");
    case DeviceRowContent::Icon::Devices: return QStringLiteral("devices");
    }
    return QStringLiteral("devices");
}

QString trailingName(DeviceRowContent::Trailing t)
{
    switch (t) {
    case DeviceRowContent::Trailing::None: return QStringLiteral("none");
    case DeviceRowContent::Trailing::ExitCapable: return QStringLiteral("exitCapable");
    case DeviceRowContent::Trailing::Flag: return QStringLiteral("flag");
    case DeviceRowContent::Trailing::UsingExitNode: return QStringLiteral("usingExitNode");
    }
    return QStringLiteral("none");
}
}  // namespace

QVariantMap DeviceRowContent::toVariantMap() const
{
    return {{QStringLiteral("icon"), iconName(icon)},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("trailing"), trailingName(trailing)},
            {QStringLiteral("amber"), amber},
            {QStringLiteral("flagIsoCode"), flagIsoCode},
            {QStringLiteral("arrow"), arrow}};
}

DeviceRowContent computeDeviceRow(const Device &d, const std::vector<CountryRegionModel> &regions,
                                  const DeviceRowContext &context, bool tappable)
{
    const bool admin = context.isNetworkAdmin;
    // The non-empty check stops a default context, whose currentDeviceID is empty, from matching
    // devices that have no ID.
    const bool mine = !d.deviceID.empty() && d.deviceID == context.currentDeviceID;
    const bool usingExitNode = context.isDeviceUsingExitNode && context.isDeviceUsingExitNode(d.deviceID);
    // An exitNode entry marks the device only for admins, while broadcasting as an exit node or
    // being a VPN marks it for everyone.
    const bool exitNodeLike = (d.exitNode.has_value() && admin) || d.broadcastedAsExitNode || d.isVPN;
    const CountryRegionModel *region = nullptr;
    // The region is the first one in the list whose name equals vmRegion. With no vmRegion, or no
    // match, it stays null.
    if (d.vmRegion) {
        for (const auto &r : regions) {
            if (r.regionName == *d.vmRegion) {
                region = &r;
                break;
            }
        }
    }
    // A missing model reads as "Unknown", which holds neither needle, so such a device never gets
    // the phone icon.
    const std::string_view model = d.deviceInfo && d.deviceInfo->model ? std::string_view(*d.deviceInfo->model) : "Unknown";
    const bool mobile = containsNoCase(model, "ios") || containsNoCase(model, "android");

    DeviceRowContent row;
    row.arrow = tappable;
    // The first match wins. For example, the current device shows the computer icon even when it
    // is a VPN or an exit node.
    if (mine)
        row.icon = DeviceRowContent::Icon::Computer;
    else if (d.isVPN)
        row.icon = DeviceRowContent::Icon::VpnLock;
    else if (exitNodeLike)
        row.icon = DeviceRowContent::Icon::Hub;
    else if (mobile)
        row.icon = DeviceRowContent::Icon::Phone;
    else
        row.icon = DeviceRowContent::Icon::Devices;

    if (d.isVPN && region)
        row.title = q(region->country) + QStringLiteral(" - ") + QString::fromStdString(region->isoCode);
    else
        row.title = context.savedDeviceName ? context.savedDeviceName(d) : defaultSavedName(d);

    if (!d.isVPN)
        row.subtitle = mine ? QStringLiteral("This device : ") + q(d.ipDevice) : q(d.ipDevice);
    else
        row.subtitle = QStringLiteral("Exit IP : ") + (d.exitNode ? q(d.exitNode->publicIp) : QString());

    if (exitNodeLike) {
        // A VPN device with a known region shows its flag. Any other exit-node-like device shows
        // the exit-capable marker, which is amber only when the device broadcasts itself as an
        // exit node.
        if (!d.isVPN || !region) {
            row.trailing = DeviceRowContent::Trailing::ExitCapable;
            row.amber = d.broadcastedAsExitNode;
        } else {
            row.trailing = DeviceRowContent::Trailing::Flag;
            row.flagIsoCode = QString::fromStdString(region->isoCode);
        }
    } else if (usingExitNode && (admin || mine)) {
        row.trailing = DeviceRowContent::Trailing::UsingExitNode;
    }
    return row;
}

}  // namespace zarvo
