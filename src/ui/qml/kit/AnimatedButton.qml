import QtQuick
import ZarvoNetworks.App

// A button that shrinks to 95 % when pressed and runs its action 250 ms after the press when
// the press was released by then (see PressAnimator).
Item {
    id: button
    property string text
    property var gradientColors: [AppColors.primaryStart, AppColors.primaryEnd]
    property real radius: 40
    property int fontSize: 14
    property color borderColor: "transparent"
    property int borderWidth: 0
    property bool hasShadow: true
    property color textColor: "white"
    property Component content: null
    property bool isEnabled: true
    signal pressed()

    implicitHeight: 50
    implicitWidth: 200
    activeFocusOnTab: true

    PressAnimator {
        id: animator
        enabled: button.isEnabled
        onActivated: button.pressed()
    }

    readonly property var effectiveColors: !isEnabled ? (content ? ["transparent", "transparent"]
                                                                   : [AppColors.disabledStart, AppColors.disabledEnd])
                                                       : gradientColors

    Rectangle {
        id: shadow
        visible: button.hasShadow && button.isEnabled
        anchors.fill: face
        anchors.topMargin: 12
        radius: button.radius
        color: Qt.rgba(0, 0, 0, 0.5)
        opacity: 0.35
        scale: face.scale
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: button.radius
        scale: animator.scale
        Behavior on scale { NumberAnimation { duration: 200 } }
        border.color: button.borderColor
        border.width: button.borderWidth
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.effectiveColors[0] }
            GradientStop { position: 1; color: button.effectiveColors[1] }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: animator.pressedColours ? 0.12 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        Text {
            anchors.centerIn: parent
            visible: !button.content
            text: button.text
            color: button.textColor
            font.pixelSize: button.fontSize
            font.weight: Font.Medium
        }
        Loader {
            anchors.centerIn: parent
            sourceComponent: button.content
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: button.isEnabled
        onPressed: animator.press()
        onReleased: animator.release()
        onCanceled: animator.cancel()
        onExited: if (pressed) animator.cancel()
    }
    Keys.onReturnPressed: { animator.press(); animator.release() }
    Keys.onSpacePressed: { animator.press(); animator.release() }
}
