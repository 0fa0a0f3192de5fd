pragma Singleton
import QtQuick

// The app's colours. Dark surfaces; amber marks exit nodes; green and dark blue are the
// primary and secondary button gradients; teal is the network badge.
QtObject {
    readonly property color background: "#0e1621"
    readonly property color surface: "#172231"
    readonly property color card: "#1f2b3b"
    readonly property color field: "#243246"
    readonly property color text: "#eef3f8"
    readonly property color subtleText: "#9aa8b8"
    readonly property color hint: "#7d8a99"
    readonly property color divider: "#33414f"
    readonly property color amber: "#f5b301"
    readonly property color teal: "#17b3a3"
    readonly property color lightBlue: "#8cc8ff"
    readonly property color danger: "#e5484d"
    readonly property color snackBar: "#4a4f57"
    readonly property color primaryStart: Qt.rgba(0.18, 0.80, 0.44, 0.4)
    readonly property color primaryEnd: Qt.rgba(0.07, 0.55, 0.30, 0.4)
    readonly property color secondaryStart: Qt.rgba(0.10, 0.23, 0.45, 0.4)
    readonly property color secondaryEnd: Qt.rgba(0.05, 0.14, 0.30, 0.4)
    readonly property color chatBlue: "#1c3557"
    readonly property color disabledStart: "#c9ced6"
    readonly property color disabledEnd: "#aeb5bf"
}
