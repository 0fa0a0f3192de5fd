import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// A light card: title, message, a divider, then "Cancel" and the confirm label in red.
// "Cancel" closes with false; the confirm label runs onConfirm and leaves closing to it.
Popup {
    id: dialog
    property string title
    property string message
    property string cancelLabel: "Cancel"
    property string confirmLabel
    property var confirmAction: null
    signal finished(bool result)
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 320
    padding: 0
    background: Rectangle { radius: 16; color: "#f4f6f9" }
    contentItem: Column {
        width: dialog.availableWidth
        Column {
            padding: 20; spacing: 8; width: parent.width
            Text { width: parent.width - 40; text: dialog.title; font.pixelSize: 18; font.weight: Font.Medium; color: "#1a1f26"; wrapMode: Text.Wrap }
            Text { width: parent.width - 40; text: dialog.message; font.pixelSize: 14; color: "#3a4350"; wrapMode: Text.Wrap }
        }
        Rectangle { width: parent.width; height: 1; color: "#d5dae1" }
        Row {
            width: parent.width; height: 48
            Button { objectName: "cancelButton"; width: parent.width / 2; height: parent.height; flat: true; text: dialog.cancelLabel
                     onClicked: { dialog.close(); dialog.finished(false) } }
            Button { objectName: "confirmButton"; width: parent.width / 2; height: parent.height; flat: true
                     text: dialog.confirmLabel; palette.buttonText: "#d32f2f"
                     onClicked: if (dialog.confirmAction) dialog.confirmAction() }
        }
    }
}
