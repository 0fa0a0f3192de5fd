import QtQuick
import QtQuick.Controls

// A centred spinner in half-transparent light grey.
Item {
    anchors.fill: parent
    BusyIndicator { anchors.centerIn: parent; running: true; opacity: 0.5; palette.dark: "#d8d8d8" }
}
