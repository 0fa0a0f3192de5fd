import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The approval dialog for the tunnel helper: not dismissible; "cancel" answers no,
// "mac_sysext_open_settings" opens the settings and stays open. Polling lives in C++.
Dialog {
    id: dialog
    objectName: "approvalDialog"
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 340
    visible: Elements.approval.open
    background: Rectangle { radius: 12; color: AppColors.card }
    header: Text { padding: 20; bottomPadding: 4; text: Elements.getString("mac_sysext_title"); color: AppColors.text; font.pixelSize: 18; font.weight: Font.Medium; wrapMode: Text.Wrap; width: dialog.width }
    contentItem: Text { text: Elements.getString("mac_sysext_message"); color: AppColors.subtleText; font.pixelSize: 14; wrapMode: Text.Wrap }
    footer: Row {
        layoutDirection: Qt.RightToLeft; padding: 8; spacing: 6
        Button { objectName: "openSettingsButton"; text: Elements.getString("mac_sysext_open_settings"); flat: true
                 palette.buttonText: AppColors.lightBlue; onClicked: Elements.approvalOpenSettings() }
        Button { objectName: "cancelButton"; text: Elements.getString("cancel"); flat: true
                 palette.buttonText: AppColors.text; onClicked: Elements.approvalCancel() }
    }
}
