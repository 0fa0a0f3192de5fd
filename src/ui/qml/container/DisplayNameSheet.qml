import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The display-name sheet: the field prefilled with the friendly name, the prompt and "save".
Popup {
    id: sheet
    objectName: "displayNameSheet"
    readonly property var vm: NetworkSwitchViewModel
    visible: vm.sheetShowing
    onOpened: { field.text = vm.sheetText; field.forceActiveFocus() }
    onClosed: vm.closeSheet()
    modal: true
    parent: Overlay.overlay
    x: 0; y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    padding: 20
    background: Rectangle { radius: 18; color: AppColors.surface }
    contentItem: Column {
        spacing: 14
        Text { width: parent.width; wrapMode: Text.Wrap; text: Elements.getString("enter_a_new_display_name_for_this_network"); color: AppColors.text; font.pixelSize: 16 }
        CustomTextFormField { id: field; objectName: "displayNameField"; width: parent.width; focus: true
                              hintText: Elements.getString("edit_display_name") }
        Text { objectName: "sheetError"; visible: sheet.vm.sheetError.length > 0; text: sheet.vm.sheetError; color: AppColors.danger; font.pixelSize: 12 }
        ZarvoButton { objectName: "saveButton"; width: parent.width; text: Elements.getString("save"); isPrimary: true
                      pressAction: function() { sheet.vm.saveDisplayName(field.text) } }
    }
}
