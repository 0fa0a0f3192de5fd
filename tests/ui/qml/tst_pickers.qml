import QtQuick
import QtQuick.Controls
import QtTest
import ZarvoNetworks.App

// The wiring of the device search, the hub selection and the exit-node picker: closed() goes out
// exactly once however a screen leaves, the filter dialog drives the view model, and the confirm
// button follows the selection.
Item {
    id: top
    width: 400
    height: 680

    StackView { id: stack; anchors.fill: parent; initialItem: Item {} }
    Component { id: exitNodeComponent; ExitNodeScreen {} }
    Component { id: groupsComponent; GroupSelectionScreen {} }
    Component { id: searchComponent; SearchDevicesScreen {} }
    SignalSpy { id: closedSpy; signalName: "closed" }
    SignalSpy { id: selectedSpy; signalName: "selected" }

    TestCase {
        name: "Pickers"
        when: windowShown

        function pushed(component, properties) {
            const screen = stack.push(component, properties, StackView.Immediate)
            verify(screen)
            closedSpy.clear()
            closedSpy.target = screen
            return screen
        }

        function test_closedOnceWhenPopped_data() {
            return [{ tag: "exit node", component: exitNodeComponent, properties: { deviceID: "nobody" } },
                    { tag: "groups", component: groupsComponent, properties: { deviceID: "", showAdminSwitch: true } }]
        }
        function test_closedOnceWhenPopped(data) {
            pushed(data.component, data.properties)
            stack.pop(StackView.Immediate)
            tryCompare(closedSpy, "count", 1)
            wait(50)
            compare(closedSpy.count, 1)
        }

        function test_closeLeavesTheStackOnce() {
            const screen = pushed(exitNodeComponent, { deviceID: "nobody" })
            compare(screen.viewModel.targetName, Elements.getString("unknown"))
            verify(findChild(screen, "noExitNode").visible)
            screen.close()
            tryCompare(stack, "depth", 1)
            tryCompare(closedSpy, "count", 1)
            wait(50)
            compare(closedSpy.count, 1)
        }

        function test_confirmFollowsTheSelection() {
            const screen = pushed(groupsComponent, { deviceID: "", showAdminSwitch: true, initialAdmin: true })
            compare(screen.viewModel.networkAdmin, true)
            verify(findChild(screen, "networkAdminSwitch").visible)
            compare(findChild(screen, "confirmSelection").isEnabled, false)
            selectedSpy.clear()
            selectedSpy.target = screen
            screen.confirm()
            compare(selectedSpy.count, 0)  // nothing ticked: nothing handed back
            stack.pop(StackView.Immediate)
        }

        function test_filterDialogDrivesTheList() {
            const screen = pushed(searchComponent, {})
            screen.openFilter()
            const dialog = findChild(screen, "filterDialog")
            tryCompare(dialog, "opened", true)
            const devices = findChild(dialog.contentItem, "filterDevices")
            verify(devices.checked)
            mouseClick(devices)
            compare(screen.viewModel.includeDevices, false)
            verify(!findChild(screen, "devicesSection").visible)
            mouseClick(devices)
            compare(screen.viewModel.includeDevices, true)
            dialog.close()
            stack.pop(StackView.Immediate)
        }
    }
}
