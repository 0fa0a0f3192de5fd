import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The kit's bottom sheet: a title, a line of text, a text field and one primary button
// (the network's display name, a device's name, ...).
// Through the kit: Elements.showBottomSheet(options, onSubmit); the root view hosts one.
// In a screen: BottomSheet { id: s; submitAction: function(text) { ... } } and s.show(options).
//   options (all optional): title, message (the line under the title), text (the field's first
//   value), hint (its placeholder), buttonText, requiredMessage (shown under an empty field).
//   submitAction(text): answering false keeps the sheet open; anything else closes it.
// The field is focused; Enter in it submits like the button. Escape or a tap outside dismisses
// the sheet without submitting. It sits above an on-screen keyboard and never grows past the
// window (the content scrolls then).
Popup {
    id: sheet
    objectName: "bottomSheet"
    property var options: ({})
    property var submitAction: null
    function show(newOptions) {
        options = newOptions || {}
        field.text = options.text || ""
        open()
        field.forceActiveFocus()
    }
    function submit() {
        if (submitAction && submitAction(field.text) === false)
            return false
        close()
        return true
    }
    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property real room: (parent ? parent.height : 680) - keyboardHeight
    modal: true
    Overlay.modal: Rectangle { color: "#80000000" }
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: Math.min(implicitHeight, room)
    x: 0
    y: room - height
    padding: 20
    bottomPadding: 28
    background: Rectangle {
        radius: 18; color: AppColors.surface
        Rectangle { anchors.top: parent.top; anchors.topMargin: 8; anchors.horizontalCenter: parent.horizontalCenter
                    width: 40; height: 4; radius: 2; color: AppColors.divider }
    }
    contentItem: Flickable {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: parent.width
            spacing: 14
            Text { objectName: "sheetTitle"; width: parent.width; visible: text !== ""; text: sheet.options.title || ""
                   color: AppColors.text; font.pixelSize: 20; font.weight: Font.Medium; wrapMode: Text.Wrap }
            Text { objectName: "sheetMessage"; width: parent.width; visible: text !== ""; text: sheet.options.message || ""
                   color: AppColors.subtleText; font.pixelSize: 14; wrapMode: Text.Wrap }
            CustomTextFormField { id: field; objectName: "sheetField"; width: parent.width; hintText: sheet.options.hint || ""
                                  onAccepted: sheet.submit() }
            Text { objectName: "sheetRequired"; width: parent.width; wrapMode: Text.Wrap
                   visible: text !== "" && field.text.trim() === ""; text: sheet.options.requiredMessage || ""
                   color: AppColors.danger; font.pixelSize: 12 }
            ZarvoButton { objectName: "sheetButton"; width: parent.width; isPrimary: true; text: sheet.options.buttonText || ""
                          pressAction: function() { sheet.submit() } }
        }
    }
}
