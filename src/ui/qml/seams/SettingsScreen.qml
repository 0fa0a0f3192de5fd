import QtQuick
import ZarvoNetworks.App

// An empty page until its screen is built.
Rectangle {
    objectName: "SettingsScreen"
    color: AppColors.background
}
