import QtQuick
import ZarvoNetworks.App

// The info toast: a light rounded label with dark text near the top.
Item {
    Rectangle {
        objectName: "toast"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 48
        width: Math.min(parent.width - 48, toastText.implicitWidth + 32)
        height: toastText.implicitHeight + 20
        radius: height / 2
        color: "#e3f2fd"
        visible: opacity > 0
        opacity: Elements.toast.visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Text { id: toastText; anchors.centerIn: parent; width: parent.width - 32; text: Elements.toast.text
               color: "#0d2137"; font.pixelSize: 14; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter }
    }
}
