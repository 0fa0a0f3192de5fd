import QtQuick
import QtQuick.Controls.impl

// A Material icon from assets/icons, tinted.
IconImage {
    property string name
    property int size: 24
    source: name ? "qrc:/assets/icons/" + name + ".svg" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: "white"
}
