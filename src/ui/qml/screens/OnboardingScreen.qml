import QtQuick
import ZarvoNetworks.App

// The onboarding screen (its content is built with onboarding).
Rectangle {
    objectName: "onboardingScreen"
    property bool showRemovedNotice: false
    color: AppColors.background
    // The tray item is asked for once the root screen starts; the answer is not awaited.
    Component.onCompleted: AppShell.requestStatusBarItem()
}
