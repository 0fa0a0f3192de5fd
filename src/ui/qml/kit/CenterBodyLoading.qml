import QtQuick
import QtQuick.Controls

// A centred spinner in half-transparent light grey.
Item {
    anchors.fill: parent
    Spinner { anchors.centerIn: parent; running: true; opacity: 0.5; color: "#d8d8d8" }
}
