import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Elements.confirmDialog: a dark alert with the title, "Cancel" and "Yes, remove it".
Dialog {
    id: dialog
    objectName: "confirmRemoveDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 320
    background: Rectangle { radius: 12; color: AppColors.card }
    header: Text { padding: 20; text: dialog.title; color: AppColors.text; font.pixelSize: 17; wrapMode: Text.Wrap; width: dialog.width }
    footer: Row {
        layoutDirection: Qt.RightToLeft; padding: 8; spacing: 8
        Button { objectName: "yesButton"; text: "Yes, remove it"; flat: true; palette.buttonText: AppColors.danger
                 onClicked: { Elements.confirmDialogAnswer(true); dialog.close() } }
        Button { objectName: "cancelButton"; text: "Cancel"; flat: true; palette.buttonText: AppColors.text
                 onClicked: { Elements.confirmDialogAnswer(false); dialog.close() } }
    }
}
