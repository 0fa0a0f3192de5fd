import QtQuick
import QtQuick.Controls

// The App's root view, placed by the host inside its window.
Item {
    id: root
    StackView {
        id: navigator
        anchors.fill: parent
        initialItem: Rectangle {
            color: "white"
            Text {
                anchors.centerIn: parent
                text: "zarvonetworks"
                font.pixelSize: 28
                color: "#1b2433"
            }
        }
    }
}
