import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The device and hub options sheets: a title and one row per option, in the view model's order.
// A row runs chooseOption (which closes the sheet first); dismissing the sheet closes it too.
Popup {
    id: sheet
    objectName: "optionsSheet"
    property var vm: null
    visible: vm !== null && (vm.sheet === "device" || vm.sheet === "hub")
    onClosed: if (vm && (vm.sheet === "device" || vm.sheet === "hub")) vm.closeSheet()
    modal: true
    Overlay.modal: Rectangle { color: "#80000000" }
    parent: Overlay.overlay
    x: 0; y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    height: title.implicitHeight + rows.count * 50 + topPadding + bottomPadding
    padding: 16
    bottomPadding: 24
    background: Rectangle {
        radius: 18; color: AppColors.surface
        Rectangle { anchors.top: parent.top; anchors.topMargin: 8; anchors.horizontalCenter: parent.horizontalCenter
                    width: 40; height: 4; radius: 2; color: AppColors.divider }
    }
    contentItem: Column {
        spacing: 2
        Text { id: title; objectName: "optionsTitle"; width: parent.width; topPadding: 8; bottomPadding: 8; text: sheet.vm ? sheet.vm.sheetTitle : ""
               color: AppColors.text; font.pixelSize: 18; font.weight: Font.Medium; elide: Text.ElideRight
               horizontalAlignment: Text.AlignHCenter }
        Repeater {
            id: rows
            model: sheet.vm ? sheet.vm.sheetOptions : []
            delegate: Rectangle {
                required property var modelData
                objectName: "option_" + modelData.option
                width: parent.width; height: 48; radius: 10
                color: "transparent"
                readonly property bool danger: modelData.option === "remove" || modelData.option === "delete"
                Text { anchors.centerIn: parent; width: parent.width - 24; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight
                       text: modelData.label; font.pixelSize: 16
                       color: parent.danger ? AppColors.danger : (modelData.option === "cancel" ? AppColors.subtleText : AppColors.text) }
                SafeTapGestureDetector { anchors.fill: parent
                                         onTap: sheet.vm.chooseOption(modelData.option) }
            }
        }
    }
}
