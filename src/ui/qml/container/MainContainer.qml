import QtQuick
import ZarvoNetworks.App

// The main container with its tabs (placeholder until the container is built).
Rectangle {
    objectName: "mainContainer"
    color: AppColors.background
}
