import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The kit's bottom sheet: a title, a line of text, a text field and one primary button
// (the network's display name, a device's name, ...).
// Through the kit: Elements.showBottomSheet(options, onSubmit); the root view hosts one.
// In a screen: BottomSheet { id: s; submitAction: function(text) { ... } } and s.show(options).
//   options (all optional): title, message (the line under the title), text (the field's first
//   value), hint (its placeholder), buttonText, requiredMessage (shown under an empty field),
//   label (a line above the field), secondaryText (a second button that only closes the sheet),
//   infoAction (a function: an info icon beside the title runs it).
//   submitAction(text): answering false keeps the sheet open; anything else closes it.
//   textFilter(text): when set, each edit of the field is replaced by its answer (a mask).
// The field is focused; Enter in it submits like the button. Escape or a tap outside dismisses
// the sheet without submitting. It sits above an on-screen keyboard and never grows past the
// window (the content scrolls then).
Popup {
    id: sheet
    objectName: "bottomSheet"
    property var options: ({})
    property var submitAction: null
    property var textFilter: null
    property alias fieldText: field.text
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
            Item {
                width: parent.width; height: title.implicitHeight; visible: title.text !== ""
                Text { id: title; objectName: "sheetTitle"; width: parent.width - (info.visible ? 32 : 0); text: sheet.options.title || ""
                       color: AppColors.text; font.pixelSize: 20; font.weight: Font.Medium; wrapMode: Text.Wrap }
                AppIcon { id: info; objectName: "sheetInfo"; anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                          visible: typeof sheet.options.infoAction === "function"; icon: "info_outline"; size: 22; color: AppColors.subtleText
                          SafeTapGestureDetector { anchors.fill: parent; enabled: info.visible; onTap: sheet.options.infoAction() } }
            }
            Text { objectName: "sheetMessage"; width: parent.width; visible: text !== ""; text: sheet.options.message || ""
                   color: AppColors.subtleText; font.pixelSize: 14; wrapMode: Text.Wrap }
            Text { objectName: "sheetLabel"; width: parent.width; visible: text !== ""; text: sheet.options.label || ""
                   color: AppColors.text; font.pixelSize: 14; wrapMode: Text.Wrap }
            CustomTextFormField { id: field; objectName: "sheetField"; width: parent.width; hintText: sheet.options.hint || ""
                                  onAccepted: sheet.submit()
                                  onTextEdited: if (sheet.textFilter) { var filtered = sheet.textFilter(text); if (filtered !== text) text = filtered } }
            Text { objectName: "sheetRequired"; width: parent.width; wrapMode: Text.Wrap
                   visible: text !== "" && field.text.trim() === ""; text: sheet.options.requiredMessage || ""
                   color: AppColors.danger; font.pixelSize: 12 }
            ZarvoButton { objectName: "sheetButton"; width: parent.width; isPrimary: true; text: sheet.options.buttonText || ""
                          pressAction: function() { sheet.submit() } }
            ZarvoButton { objectName: "sheetSecondary"; width: parent.width; isPrimary: false; visible: text !== ""
                          text: sheet.options.secondaryText || ""; pressAction: function() { sheet.close() } }
        }
    }
}
