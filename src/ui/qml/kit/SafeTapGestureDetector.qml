import QtQuick
import ZarvoNetworks.App

// Taps with a guard: a tap is ignored while the previous tap's work runs and for guardMs after
// it finished. Takes keyboard focus (outside tab traversal); Enter or Select taps it.
// A tap emits tap() and runs handler(). Work that outlives the call keeps the guard: handler may
// hand back a promise (held until it settles) or an object with a `busy` property, typically the
// view model whose call it started (held until busy turns false). A second remove, join or
// create cannot start while the first one runs.
Item {
    id: detector
    property int guardMs: 300
    property var handler: null
    readonly property bool busy: guard.busy
    signal tap()
    function tapNow() {
        return guard.tapHandler(function() {
            detector.tap()
            return detector.handler ? detector.handler() : null
        })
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
