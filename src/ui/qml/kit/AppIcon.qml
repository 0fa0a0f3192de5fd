import QtQuick
import QtQuick.Controls.impl

// A Material icon from assets/icons, tinted.
IconImage {
    property string icon
    property int size: 24
    source: icon ? "qrc:/assets/icons/" + icon + ".svg" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: "white"
}
