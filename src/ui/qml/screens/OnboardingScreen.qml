import QtQuick
import ZarvoNetworks.App

// The onboarding screen (its content is built with onboarding).
Rectangle {
    objectName: "onboardingScreen"
    property bool showRemovedNotice: false
    color: AppColors.background
}
