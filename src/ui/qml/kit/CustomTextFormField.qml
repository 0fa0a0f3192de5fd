import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// A filled, dense field with rounded corners, no border line, grey 14-point hint, light text.
TextField {
    id: field
    property string hintText
    property bool obscured: false
    property var validator_: null
    placeholderText: hintText
    placeholderTextColor: AppColors.hint
    echoMode: obscured ? TextInput.Password : TextInput.Normal
    color: AppColors.text
    font.pixelSize: 14
    leftPadding: 18; rightPadding: 18; topPadding: 10; bottomPadding: 10
    background: Rectangle { radius: AppShell.sq(25); color: AppColors.field }
}
