import QtQuick
import ZarvoNetworks.App

// The network button: a teal circle with the current network's initial; a tap opens the switch
// dialog.
Rectangle {
    id: badge
    property string initial: "Z"
    property int size: 36
    signal tapped()
    width: size; height: size; radius: size / 2
    color: AppColors.teal
    Text { anchors.centerIn: parent; text: badge.initial; color: "white"; font.pixelSize: badge.size * 0.45; font.weight: Font.Bold }
    SafeTapGestureDetector { anchors.fill: parent; onTap: badge.tapped() }
}
