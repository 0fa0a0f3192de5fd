import QtQuick
import QtQuick.Controls
import QtTest
import ZarvoNetworks.App

// The Quellan pass screen's wiring without a backend: the scanning view and its manual sheet,
// a code that is garbage (no call) leading to the error view and back, and the close button.
Item {
    id: top
    width: 400
    height: 680

    StackView { id: stack; anchors.fill: parent }
    Component { id: below; Item { objectName: "below" } }
    Component { id: screenComponent; QuellanScanScreen {} }

    TestCase {
        name: "QuellanScanScreen"
        when: windowShown

        function cleanup() { stack.clear() }
        function shown(screen) {
            const views = ["scanningView", "validatingView", "validView", "selectView", "errorView", "joiningView", "successView"]
            return views.filter(function(name) { return findChild(screen, name).visible })
        }

        function test_scanningAndManualSheet() {
            stack.push(below)
            const screen = stack.push(screenComponent, { passCode: "" })
            compare(screen.model.stateName, "scanning")
            compare(shown(screen), ["scanningView"])
            findChild(screen, "manualButton").pressAction()
            tryCompare(screen.sheet, "opened", true)
            compare(screen.sheet.options.title, Elements.getString("quellan_pass"))
            compare(screen.sheet.options.message, Elements.getString("or_enter_code_manually"))
            compare(screen.sheet.options.hint, "bp_...")
            compare(screen.sheet.options.buttonText, Elements.getString("confirm"))
            // An empty entry closes the sheet and stays on the scanning view.
            screen.sheet.submit()
            tryCompare(screen.sheet, "opened", false)
            compare(screen.model.stateName, "scanning")
            // The close button leaves the screen.
            findChild(screen, "closeButton").tapNow()
            tryCompare(stack, "depth", 1)
        }

        function test_garbageCodeShowsTheErrorAndTryAgain() {
            let garbage = ""
            for (let i = 0; i < 3000; ++i) garbage += "#"
            const screen = stack.push(screenComponent, { passCode: garbage })
            compare(screen.model.stateName, "error")
            compare(shown(screen), ["errorView"])
            compare(findChild(findChild(screen, "errorView"), "message").text, Elements.getString("quellan_invalid_qr"))
            findChild(screen, "tryAgainButton").pressAction()
            compare(screen.model.stateName, "scanning")
            compare(screen.model.code, "")
        }
    }
}
