import QtQuick
import QtQuick.Controls.impl

// An SVG when svgPath is set, else a raster image when imagePath is set, else an empty box.
Item {
    id: view
    property string svgPath
    property string imagePath
    property color tint: "transparent"
    property int fit: Image.Stretch
    Loader {
        anchors.fill: parent
        sourceComponent: view.svgPath ? svg : (view.imagePath ? raster : null)
    }
    Component {
        id: svg
        IconImage {
            source: "qrc:/" + view.svgPath
            sourceSize: Qt.size(view.width, view.height)
            fillMode: view.fit
            color: view.tint
        }
    }
    Component { id: raster; Image { source: "qrc:/" + view.imagePath; fillMode: view.fit } }
}
