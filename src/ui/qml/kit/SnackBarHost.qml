import QtQuick
import ZarvoNetworks.App

// The grey snack bar at the bottom (see SnackBarController).
Item {
    Rectangle {
        objectName: "snackBar"
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.margins: 12
        height: snackText.implicitHeight + 28
        radius: 6
        color: AppColors.snackBar
        visible: opacity > 0
        opacity: Elements.snackBar.visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Text { id: snackText; anchors.fill: parent; anchors.margins: 14; text: Elements.snackBar.text
               color: "white"; font.pixelSize: 14; wrapMode: Text.Wrap; verticalAlignment: Text.AlignVCenter }
    }
}
