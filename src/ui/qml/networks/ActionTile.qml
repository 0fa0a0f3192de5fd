import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// One action tile of the networks page: an icon above a label on a green gradient, 110 × 90.
Rectangle {
    id: tile
    property string icon
    property string label
    property bool dimmed: false
    property bool busy: false
    property bool badgeOn: false
    signal tapped()
    width: AppShell.w(110); height: 90; radius: 16
    opacity: enabled ? 1 : 0.85
    gradient: Gradient {
        GradientStop { position: 0; color: tile.dimmed ? Qt.rgba(0.18, 0.80, 0.44, 0.15) : AppColors.primaryStart }
        GradientStop { position: 1; color: tile.dimmed ? Qt.rgba(0.07, 0.55, 0.30, 0.15) : AppColors.primaryEnd }
    }
    Column {
        anchors.centerIn: parent; spacing: 8
        Item {
            anchors.horizontalCenter: parent.horizontalCenter; width: 30; height: 30
            AppIcon { anchors.centerIn: parent; visible: !tile.busy; icon: tile.icon; size: 30; color: "white" }
            Spinner { anchors.fill: parent; visible: tile.busy; running: visible; color: "white" }
        }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.label; color: AppColors.text; font.pixelSize: 13 }
    }
    Rectangle {
        visible: tile.badgeOn
        anchors { right: parent.right; top: parent.top; margins: 6 }
        width: 28; height: 16; radius: 8; color: AppColors.amber
        Text { anchors.centerIn: parent; text: "ON"; color: "#1a1f26"; font.pixelSize: 10; font.weight: Font.Bold }
    }
    SafeTapGestureDetector { anchors.fill: parent; enabled: tile.enabled; onTap: tile.tapped() }
}
