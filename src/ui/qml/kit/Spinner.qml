import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The kit's spinner: a busy indicator drawn in `color` (light on the dark theme by default).
BusyIndicator {
    property color color: AppColors.text
    palette.text: color
}
