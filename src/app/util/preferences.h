#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// Enumerations stored in user defaults by their value names.
enum class TabsEnum { home, vpn, settings, unknown };
enum class OnboardingState { firstTime, chatIntroduced, chatCompleted, protectMeIntroduced, protectMeCompleted, onboardingComplete };
enum class VpnTypeEnum { avatar, zarvo };

QString tabsEnumName(TabsEnum value);
std::optional<TabsEnum> tabsEnumFromName(const QString &name);
QString onboardingStateName(OnboardingState value);
std::optional<OnboardingState> onboardingStateFromName(const QString &name);
QString vpnTypeEnumName(VpnTypeEnum value);
std::optional<VpnTypeEnum> vpnTypeEnumFromName(const QString &name);

// User-defaults keys.
namespace prefs {
inline const QString isEncryptedApp3Key = QStringLiteral("isEncryptedApp3");
inline const QString currentTabKey = QStringLiteral("currentTabKey");
inline const QString vpnTypeKey = QStringLiteral("vpnTypeKey");
inline const QString avatarVpnOnboardingStateKey = QStringLiteral("avatarVpnOnboardingStateKey");
inline const QString avatarExperienceChoiceKey = QStringLiteral("avatarExperienceChoiceKey");
inline const QString protectionChoiceSkippedKey = QStringLiteral("protectionChoiceSkippedKey");
inline const QString recentVpnRegionsKey = QStringLiteral("recentVpnRegionsKey");
inline const QString connectedVideoSeenKey = QStringLiteral("connectedVideoSeenKey");
}  // namespace prefs

// The selected main tab. saveTab sets AppState::currentTab and stores the tab's name.
// getCurrentTab answers AppState::currentTab unless it is unknown; then it reads the stored name
// (vpn when absent or naming no tab) and keeps the result in currentTab.
QCoro::Task<bool> saveTab(TabsEnum tab);
QCoro::Task<TabsEnum> getCurrentTab();

// The preferred VPN screen; zarvo when absent or unknown.
QCoro::Task<bool> saveVpnType(VpnTypeEnum type);
QCoro::Task<VpnTypeEnum> getCurrentVpnType();

// The assistant VPN onboarding state; firstTime when absent or unknown.
QCoro::Task<bool> saveOnboardingState(OnboardingState state);
QCoro::Task<OnboardingState> getCurrentOnboardingState();

// The chosen assistant experience; nullopt when none (absent, empty or not a text).
QCoro::Task<bool> saveAvatarExperienceChoice(QString choice);
QCoro::Task<std::optional<QString>> getAvatarExperienceChoice();
QCoro::Task<bool> clearAvatarExperienceChoice();

// Whether the protection choice was skipped; stored as the text "true" / "false", read
// without regard to case; false when absent.
QCoro::Task<bool> saveProtectionChoiceSkipped(bool skipped);
QCoro::Task<bool> getProtectionChoiceSkipped();

// A region chosen for a personal VPN server and when (milliseconds since the epoch).
struct RecentVpnRegion {
    QString regionName;
    qint64 timestamp = 0;
    bool operator==(const RecentVpnRegion &) const = default;
};
inline constexpr int maxRecentVpnRegions = 3;
// Moves (or adds) the region to the front with the current time and keeps the newest three.
QCoro::Task<bool> saveRecentVpnRegion(QString regionName);
// The stored regions, newest first; empty when absent, empty or unreadable.
QCoro::Task<QList<RecentVpnRegion>> getRecentVpnRegions();
// Writes the empty text.
QCoro::Task<bool> clearRecentVpnRegions();

// True only the first time (and then remembers that the connected video was seen).
QCoro::Task<bool> markConnectedVideoSeen();

}  // namespace zarvo
