import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The single loading dialog: modal, not dismissible by a tap outside or by Escape; a spinner
// with an amber track above the text, at most 60 % of the window high. Shown while
// Elements.loadingShowing.
Popup {
    id: dialog
    objectName: "loadingIndicatorDialog"
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    visible: Elements.loadingShowing
    height: Math.min(implicitHeight, (parent ? parent.height : 680) * 0.6)
    background: Rectangle { radius: 14; color: AppColors.card }
    contentItem: Column {
        spacing: 14; padding: 12
        Item {
            width: 44; height: 44; anchors.horizontalCenter: parent.horizontalCenter
            Rectangle { anchors.fill: parent; radius: 22; color: "transparent"; border.color: AppColors.amber; border.width: 4; opacity: 0.35 }
            Spinner { anchors.fill: parent; running: dialog.visible; color: AppColors.amber }
        }
        Text { text: Elements.loadingText; color: "white"; font.pixelSize: 14; anchors.horizontalCenter: parent.horizontalCenter }
    }
}
