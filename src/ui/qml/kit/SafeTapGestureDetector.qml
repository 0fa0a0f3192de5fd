import QtQuick
import ZarvoNetworks.App

// Taps with a guard: a tap is ignored while the previous tap's handler runs and for guardMs
// after it finished. Takes keyboard focus (outside tab traversal); Enter or Select taps it.
Item {
    id: detector
    property int guardMs: 300
    signal tap()
    function tapNow() {
        if (!guard.begin())
            return false
        try { detector.tap() } finally { guard.end() }
        return true
    }
    TapGuard { id: guard; guardMs: detector.guardMs }
    MouseArea { anchors.fill: parent; onClicked: detector.tapNow() }
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            detector.tapNow()
            event.accepted = true
        }
    }
}
