import QtQuick
import QtQuick.Controls
import QtTest
import ZarvoNetworks.App

// The onboarding views: joining through the pairing screen's seam replaces onboarding by the
// main container; the network-created screen's texts and "ok".
Item {
    id: top
    width: 400
    height: 680

    StackView { id: stack; anchors.fill: parent }
    Component { id: onboardingComponent; OnboardingScreen {} }
    Component { id: createdComponent; NetworkCreatedScreen {} }
    Component { id: containerComponent; MainContainer {} }

    TestCase {
        name: "Onboarding"
        when: windowShown

        function cleanup() { stack.clear() }

        function test_joinReplacesOnboardingWithTheContainer() {
            Elements.navigatorReady = true
            const screen = stack.push(onboardingComponent)
            verify(screen)
            const dialog = findChild(screen, "joinDialog")
            dialog.open()
            tryCompare(dialog, "opened", true)
            const pairing = findChild(dialog.contentItem, "addNetworkQrCodeScreen")
            verify(pairing)
            pairing.completion()
            tryCompare(stack.currentItem, "objectName", "mainContainer")
            compare(stack.depth, 1)
            tryCompare(Elements.snackBar, "text", Elements.getString("zarvo_network_joined_successfully"))
        }

        // Join another network: the pairing screen as a page over the container; its completion
        // shows the snack bar, a join or "exit" closes the page.
        function test_joinAnotherFromTheContainer_data() {
            return [ { tag: "joined", exit: false }, { tag: "exit", exit: true } ]
        }
        function test_joinAnotherFromTheContainer(data) {
            Elements.navigatorReady = true
            const container = stack.push(containerComponent)
            verify(container)
            container.openJoinAnother()
            tryCompare(stack.currentItem, "objectName", "addNetworkQrCodeScreen")
            const page = stack.currentItem
            if (data.exit) {
                page.model.askExit()
                const dialog = findChild(page, "exitDialog")
                tryCompare(dialog, "opened", true)
                compare(dialog.confirmLabel, Elements.getString("exit"))
                compare(dialog.title, Elements.getString("exit_join_process"))
                page.model.confirmExit()
                tryCompare(dialog, "visible", false)
            } else {
                // A bar shown by an earlier test holds the snack-bar guard for a while: asked
                // again until the guard lets it through.
                tryVerify(function() {
                    page.completion()
                    return Elements.snackBar.text === Elements.getString("zarvo_network_joined_successfully")
                }, 10000)
                page.joined()
            }
            tryCompare(stack, "currentItem", container)
        }

        function test_recoverOpensTheProfileImport() {
            const screen = stack.push(onboardingComponent)
            findChild(screen, "recoverButton").pressAction()
            tryCompare(stack.currentItem, "objectName", "ZarvoProfileTransferScreen")
            compare(stack.currentItem.importMode, true)
            compare(stack.depth, 2)
        }

        function test_networkCreatedTexts_data() {
            return [
                { tag: "network", fromVPN: false, key: "great_job_device_setup_private" },
                { tag: "vpn", fromVPN: true, key: "great_job_pick_country" },
            ]
        }
        function test_networkCreatedTexts(data) {
            const screen = stack.push(createdComponent, { fromVPN: data.fromVPN })
            compare(findChild(screen, "body").text, Elements.getString(data.key))
            findChild(screen, "okButton").pressAction()
            tryCompare(stack.currentItem, "objectName", "mainContainer")
        }
    }
}
