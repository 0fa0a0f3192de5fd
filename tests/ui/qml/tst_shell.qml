import QtQuick
import QtQuick.Controls
import QtTest
import ZarvoNetworks.App

Item {
    id: top
    width: 400
    height: 680

    Component { id: rootComponent; AppRoot { anchors.fill: parent } }

    TestCase {
        name: "Shell"
        when: windowShown

        function test_rootShowsSplashFirst() {
            Elements.navigatorReady = false
            const root = createTemporaryObject(rootComponent, top)
            verify(root)
            tryCompare(AppShell, "started", true)
            tryCompare(root.navigator, "depth", 1)
            const splash = root.navigator.currentItem
            compare(splash.objectName, "loadingScreen")
            compare(splash.color, Qt.color("white"))
            compare(splash.fullLogoShown, false)
            const mark = findChild(splash, "splashMark")
            compare(mark.width, 120)
            compare(findChild(splash, "splashLogo").width, 220)
            // The splash does not count as a ready navigator (links are stored meanwhile).
            compare(Elements.navigatorReady, false)
        }
    }
}
