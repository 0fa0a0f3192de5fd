import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Elements.showError: the title, the message and "OK" (closes, then runs the callback).
Dialog {
    id: dialog
    objectName: "errorDialog"
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 320
    visible: Elements.errorVisible
    background: Rectangle { radius: 12; color: AppColors.card }
    header: Text { padding: 20; bottomPadding: 4; text: Elements.errorTitle; color: AppColors.text; font.pixelSize: 18; font.weight: Font.Medium; wrapMode: Text.Wrap; width: dialog.width }
    contentItem: Text { text: Elements.errorMessage; color: AppColors.subtleText; font.pixelSize: 14; wrapMode: Text.Wrap }
    footer: Row {
        layoutDirection: Qt.RightToLeft; padding: 8
        Button { objectName: "okButton"; text: "OK"; flat: true; palette.buttonText: AppColors.lightBlue; onClicked: Elements.errorOk() }
    }
}
