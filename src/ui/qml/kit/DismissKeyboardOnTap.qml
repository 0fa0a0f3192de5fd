import QtQuick

// Wraps a screen: a tap on its background takes the keyboard focus away from a field.
FocusScope {
    id: scope
    default property alias content: holder.data
    MouseArea {
        anchors.fill: parent
        onPressed: function(mouse) {
            if (scope.activeFocus) sink.forceActiveFocus()
            mouse.accepted = false
        }
    }
    Item { id: sink; objectName: "focusSink" }
    Item { id: holder; anchors.fill: parent }
}
