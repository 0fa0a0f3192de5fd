import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The display-name sheet: the kit's bottom sheet with the prompt, the field prefilled with the
// friendly name and "save". The view model decides when it shows and closes (an empty name keeps
// it open with "display_name_is_required").
BottomSheet {
    id: sheet
    objectName: "displayNameSheet"
    readonly property var vm: NetworkSwitchViewModel
    submitAction: function(text) { vm.saveDisplayName(text); return false }
    function follow() {
        if (vm.sheetShowing && !visible)
            show({ message: Elements.getString("enter_a_new_display_name_for_this_network"), text: vm.sheetText,
                   hint: Elements.getString("edit_display_name"), buttonText: Elements.getString("save"),
                   requiredMessage: vm.sheetError })
        else if (!vm.sheetShowing && visible)
            close()
        else if (visible)
            options = Object.assign({}, options, { requiredMessage: vm.sheetError })
    }
    Connections { target: sheet.vm; function onChanged() { sheet.follow() } }
    Component.onCompleted: follow()
    onClosed: if (vm.sheetShowing) vm.closeSheet()
}
