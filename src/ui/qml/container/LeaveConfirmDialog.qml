import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Leaving the current network: the user types "understood" to arm "confirm". Cannot be
// dismissed by tapping outside; while leaving a spinner replaces the actions.
Popup {
    id: dialog
    objectName: "leaveConfirmDialog"
    property alias vm: model
    signal leftToOnboarding()
    function show() { model.open(); field.text = ""; open(); field.forceActiveFocus() }
    LeaveConfirmViewModel {
        id: model
        onClosed: dialog.close()
        onLeftToOnboarding: dialog.leftToOnboarding()
        onChanged: if (field.text !== text) field.text = text
    }
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(340, (parent ? parent.width : 400) - 40)
    padding: 20
    background: Rectangle { radius: 18; color: AppColors.surface; border.color: AppColors.divider }
    contentItem: Column {
        spacing: 12
        Text { objectName: "leaveTitle"; width: dialog.availableWidth; wrapMode: Text.Wrap; text: model.title; color: AppColors.text; font.pixelSize: 18; font.weight: Font.Medium }
        Text { width: dialog.availableWidth; wrapMode: Text.Wrap; text: Elements.getString("leave_network_warning"); color: AppColors.subtleText; font.pixelSize: 14 }
        Text { width: dialog.availableWidth; wrapMode: Text.Wrap; text: Elements.getString("leave_network_type_understood"); color: AppColors.text; font.pixelSize: 14 }
        CustomTextFormField {
            id: field; objectName: "understoodField"; width: dialog.availableWidth
            hintText: "understood"; enabled: !model.leaving
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onTextChanged: model.text = text
        }
        Text { objectName: "failureText"; visible: model.failureText.length > 0; width: dialog.availableWidth; wrapMode: Text.Wrap
               text: model.failureText; color: AppColors.danger; font.pixelSize: 13 }
        Item {
            width: dialog.availableWidth; height: 44
            Spinner { objectName: "leavingSpinner"; anchors.centerIn: parent; visible: model.leaving; running: visible; width: 32; height: 32; color: AppColors.text }
            Row {
                visible: !model.leaving
                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; spacing: 8
                Button { objectName: "cancelButton"; flat: true; text: Elements.getString("cancel"); palette.buttonText: AppColors.text
                         onClicked: model.cancel() }
                Button { objectName: "confirmButton"; flat: true; text: Elements.getString("confirm")
                         palette.buttonText: model.armed ? AppColors.danger : AppColors.hint; opacity: model.armed ? 1 : 0.5
                         onClicked: model.confirm() }
            }
        }
    }
}
