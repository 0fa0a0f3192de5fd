import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The options of a device found by the search: "Copy address", "Remove" (a network admin, another
// device) and "Cancel". Every option closes the sheet first.
Popup {
    id: sheet
    objectName: "searchOptionsSheet"
    property string deviceID
    property bool showRemove: false
    signal copyAddress(string deviceID)
    signal remove(string deviceID)
    modal: true
    parent: Overlay.overlay
    x: 0; y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    padding: 12
    background: Rectangle { color: AppColors.surface; radius: 18 }
    contentItem: Column {
        spacing: 4
        component Option: Rectangle {
            id: option
            property string icon
            property string label
            property color tint: AppColors.text
            signal chosen()
            width: parent.width; height: 48; radius: 12; color: "transparent"
            Row {
                anchors.verticalCenter: parent.verticalCenter; anchors.left: parent.left; anchors.leftMargin: 12; spacing: 14
                AppIcon { icon: option.icon; size: 22; color: option.tint; anchors.verticalCenter: parent.verticalCenter }
                Text { text: option.label; color: option.tint; font.pixelSize: 16; anchors.verticalCenter: parent.verticalCenter }
            }
            SafeTapGestureDetector { anchors.fill: parent; onTap: option.chosen() }
        }
        Option { objectName: "optionCopy"; icon: "content_copy"; label: "Copy address"
                 onChosen: { sheet.close(); sheet.copyAddress(sheet.deviceID) } }
        Option { objectName: "optionRemove"; visible: sheet.showRemove; icon: "delete"; label: "Remove"; tint: AppColors.danger
                 onChosen: { sheet.close(); sheet.remove(sheet.deviceID) } }
        Option { objectName: "optionCancel"; icon: "close"; label: "Cancel"; onChosen: sheet.close() }
    }
}
