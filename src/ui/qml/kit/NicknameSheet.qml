import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The nickname sheet: title, prompt, a focused field, "Confirm" and "Skip and Use Default Name".
// The caller's onDone closes the sheet (close()).
Popup {
    id: sheet
    objectName: "nicknameSheet"
    property bool isUser: false
    property var texts: Elements.nicknameTexts(isUser)
    function show(user) { isUser = user; field.text = ""; open(); field.forceActiveFocus() }
    modal: true
    parent: Overlay.overlay
    x: 0; y: parent ? parent.height - height : 0
    width: parent ? parent.width : 400
    padding: 20
    background: Rectangle { radius: 18; color: AppColors.surface }
    contentItem: Column {
        spacing: 14
        Text { objectName: "sheetTitle"; text: sheet.texts.title; color: AppColors.text; font.pixelSize: 20; font.weight: Font.Medium }
        Text { text: sheet.texts.prompt; color: AppColors.subtleText; font.pixelSize: 14 }
        CustomTextFormField { id: field; objectName: "nicknameField"; width: parent.width; focus: true }
        Text { visible: field.text.length === 0; text: sheet.texts.requiredMessage; color: AppColors.hint; font.pixelSize: 11 }
        ZarvoButton { objectName: "confirmButton"; width: parent.width; text: sheet.texts.confirm; isPrimary: true
                      pressAction: function() { Elements.nicknameConfirm(sheet, field.text) } }
        ZarvoButton { objectName: "skipButton"; width: parent.width; text: sheet.texts.skip; isPrimary: false
                      pressAction: function() { Elements.nicknameSkip(sheet) } }
    }
}
