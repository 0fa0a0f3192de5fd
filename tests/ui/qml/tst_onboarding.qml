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
            pairing.complete()
            tryCompare(stack.currentItem, "objectName", "mainContainer")
            compare(stack.depth, 1)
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
