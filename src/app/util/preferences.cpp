/*
 * Stores and reads the app's small preferences through the user-defaults store. Enum values are
 * kept as their names from fixed tables, flags as "true"/"false" text or as a bool, and the recent
 * VPN regions as a compact JSON array of name and timestamp objects. Each getter reads the raw
 * value through readText or readFromUserDefaults. It falls back to a default when the value is
 * absent, is not a text, or names no known value. Only the tab is also mirrored in
 * AppState::currentTab, which saveTab updates before writing and getCurrentTab fills from the
 * store when it is still unknown.
 */
#include "app/util/preferences.h"

#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/time/time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>

namespace zarvo {

namespace {

// Maps an enum to its name by position, so each table must list names in the enum's declaration
// order. A value past the table's end gives an empty string. Example: TabsEnum::settings has the
// value 2, so it maps to names[2], "settings".
template<typename Enum, std::size_t N>
QString nameOf(Enum value, const std::array<const char *, N> &names)
{
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString::fromLatin1(names[index]) : QString();
}

// Scans the table for an exact, case-sensitive match and turns its index back into the enum.
// Example: "settings" becomes index 2, TabsEnum::settings, while "Settings" gives nullopt.
template<typename Enum, std::size_t N>
std::optional<Enum> fromName(const QString &name, const std::array<const char *, N> &names)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// "unknown" has a name too, so TabsEnum::unknown can be written and read back like any other tab.
constexpr std::array<const char *, 4> tabNames{"home", "vpn", "settings", "unknown"};
constexpr std::array<const char *, 6> onboardingNames{"firstTime",           "chatIntroduced",      "chatCompleted",
                                                      "protectMeIntroduced", "protectMeCompleted", "onboardingComplete"};
constexpr std::array<const char *, 2> vpnTypeNames{"avatar", "zarvo"};

// The stored text under `key`, or nullopt when absent, unreadable or not a text.
QCoro::Task<std::optional<QString>> readText(QString key)
{
    const auto value = co_await readFromUserDefaults(key);
    // Only a value stored as a string counts. A stored bool or number reads as absent, so the
    // callers fall back to their defaults.
    if (!value || value->typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return value->toString();
}

// All or nothing: one malformed element makes the whole list unreadable, and getRecentVpnRegions
// then answers an empty list.
std::optional<QList<RecentVpnRegion>> parseRecentRegions(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<RecentVpnRegion> regions;
    for (const QJsonValue &item : document.array()) {
        const QJsonObject object = item.toObject();
        const QJsonValue name = object.value(QStringLiteral("regionName"));
        const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
        // toObject on a non-object gives an empty object, so the isObject test is what rejects
        // entries such as plain numbers or strings.
        if (!item.isObject() || !name.isString() || !timestamp.isDouble())
            return std::nullopt;
        const double ms = timestamp.toDouble();
        // A timestamp must be a finite whole number. For example 1.5, NaN or infinity rejects the
        // whole list rather than being rounded.
        if (!std::isfinite(ms) || ms != std::floor(ms))
            return std::nullopt;
        regions.append({name.toString(), static_cast<qint64>(ms)});
    }
    return regions;
}

QString serializeRecentRegions(const QList<RecentVpnRegion> &regions)
{
    QJsonArray array;
    for (const RecentVpnRegion &region : regions) {
        QJsonObject object;
        object.insert(QStringLiteral("regionName"), region.regionName);
        // Written as a double because JSON numbers are doubles; parseRecentRegions accepts it back
        // only when it has no fractional part.
        object.insert(QStringLiteral("timestamp"), static_cast<double>(region.timestamp));
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace

QString tabsEnumName(TabsEnum value) { return nameOf(value, tabNames); }
std::optional<TabsEnum> tabsEnumFromName(const QString &name) { return fromName<TabsEnum>(name, tabNames); }
QString onboardingStateName(OnboardingState value) { return nameOf(value, onboardingNames); }
std::optional<OnboardingState> onboardingStateFromName(const QString &name)
{
    return fromName<OnboardingState>(name, onboardingNames);
}
QString vpnTypeEnumName(VpnTypeEnum value) { return nameOf(value, vpnTypeNames); }
std::optional<VpnTypeEnum> vpnTypeEnumFromName(const QString &name) { return fromName<VpnTypeEnum>(name, vpnTypeNames); }

QCoro::Task<bool> saveTab(TabsEnum tab)
{
    // The in-memory tab changes before the write, so it holds the new tab even when the write
    // fails.
    AppState::currentTab = tab;
    co_return co_await saveToUserDefaults(prefs::currentTabKey, tabsEnumName(tab));
}

QCoro::Task<TabsEnum> getCurrentTab()
{
    // unknown marks "not loaded yet". A stored name "unknown" therefore leaves currentTab unknown,
    // and the next call reads the store again.
    if (AppState::currentTab != TabsEnum::unknown)
        co_return AppState::currentTab;
    const auto name = co_await readText(prefs::currentTabKey);
    AppState::currentTab = (name ? tabsEnumFromName(*name) : std::nullopt).value_or(TabsEnum::vpn);
    co_return AppState::currentTab;
}

QCoro::Task<bool> saveVpnType(VpnTypeEnum type)
{
    co_return co_await saveToUserDefaults(prefs::vpnTypeKey, vpnTypeEnumName(type));
}

QCoro::Task<VpnTypeEnum> getCurrentVpnType()
{
    const auto name = co_await readText(prefs::vpnTypeKey);
    // An absent value, a non-text value or an unknown name all give zarvo.
    co_return (name ? vpnTypeEnumFromName(*name) : std::nullopt).value_or(VpnTypeEnum::zarvo);
}

QCoro::Task<bool> saveOnboardingState(OnboardingState state)
{
    co_return co_await saveToUserDefaults(prefs::avatarVpnOnboardingStateKey, onboardingStateName(state));
}

QCoro::Task<OnboardingState> getCurrentOnboardingState()
{
    const auto name = co_await readText(prefs::avatarVpnOnboardingStateKey);
    co_return (name ? onboardingStateFromName(*name) : std::nullopt).value_or(OnboardingState::firstTime);
}

QCoro::Task<bool> saveAvatarExperienceChoice(QString choice)
{
    co_return co_await saveToUserDefaults(prefs::avatarExperienceChoiceKey, choice);
}

QCoro::Task<std::optional<QString>> getAvatarExperienceChoice()
{
    const auto choice = co_await readText(prefs::avatarExperienceChoiceKey);
    // An empty stored text counts as no choice, the same as an absent one.
    if (!choice || choice->isEmpty())
        co_return std::nullopt;
    co_return choice;
}

QCoro::Task<bool> clearAvatarExperienceChoice()
{
    co_return co_await removeFromUserDefaults(prefs::avatarExperienceChoiceKey);
}

QCoro::Task<bool> saveProtectionChoiceSkipped(bool skipped)
{
    co_return co_await saveToUserDefaults(prefs::protectionChoiceSkippedKey,
                                          skipped ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<bool> getProtectionChoiceSkipped()
{
    const auto text = co_await readText(prefs::protectionChoiceSkippedKey);
    // Any letter case of "true" is accepted ("TRUE", "True"). Every other text, or no text, gives
    // false.
    co_return text && text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QCoro::Task<QList<RecentVpnRegion>> getRecentVpnRegions()
{
    const auto text = co_await readText(prefs::recentVpnRegionsKey);
    // The empty text written by clearRecentVpnRegions lands here and gives an empty list.
    if (!text || text->isEmpty())
        co_return QList<RecentVpnRegion>();
    auto regions = parseRecentRegions(*text);
    if (!regions)
        co_return QList<RecentVpnRegion>();
    // Newest first. stable_sort keeps entries with equal timestamps in their stored order.
    std::stable_sort(regions->begin(), regions->end(),
                     [](const RecentVpnRegion &a, const RecentVpnRegion &b) { return a.timestamp > b.timestamp; });
    co_return *regions;
}

QCoro::Task<bool> saveRecentVpnRegion(QString regionName)
{
    QList<RecentVpnRegion> regions = co_await getRecentVpnRegions();
    // Drops every earlier entry with this name before prepending, so the name appears once.
    // Example: [B, A, C] and saving A gives [A(now), B, C]; [A, B, C] and saving D gives [D, A,
    // B], cutting C at the limit of 3.
    regions.removeIf([&regionName](const RecentVpnRegion &region) { return region.regionName == regionName; });
    regions.prepend({regionName, Time::nowMs()});
    if (regions.size() > maxRecentVpnRegions)
        regions.resize(maxRecentVpnRegions);
    co_return co_await saveToUserDefaults(prefs::recentVpnRegionsKey, serializeRecentRegions(regions));
}

// Clears by storing the empty text rather than removing the key.
QCoro::Task<bool> clearRecentVpnRegions() { co_return co_await saveToUserDefaults(prefs::recentVpnRegionsKey, QString()); }

QCoro::Task<bool> markConnectedVideoSeen()
{
    const auto seen = co_await readFromUserDefaults(prefs::connectedVideoSeenKey);
    // This flag is stored as a bool, not as text. Only a stored true bool counts as seen; any
    // other value is overwritten with true and reported as the first time.
    if (seen && seen->typeId() == QMetaType::Bool && seen->toBool())
        co_return false;
    co_await saveToUserDefaults(prefs::connectedVideoSeenKey, true);
    co_return true;
}

}  // namespace zarvo
