import QtQuick
import QtQuick.Controls
import QtTest
import ZarvoNetworks.App

Item {
    id: top
    width: 400
    height: 680

    // The app's root hosts the kit's dialogs and sheets; the tests ask for them through Elements,
    // so its wiring is what they check.
    AppRoot { id: root; anchors.fill: parent }
    Component { id: page; Rectangle { color: "gray" } }
    Component { id: splashLike; Rectangle { readonly property bool isSplash: true; color: "white" } }
    ConfirmDialog { id: confirm; title: "Leave?"; message: "Really?"; confirmLabel: "Leave" }
    DeviceRow { id: row; y: 300 }
    SignalSpy { id: finished; target: confirm; signalName: "finished" }

    // A view model whose call runs on after the tap's handler returned.
    QtObject {
        id: viewModel
        property bool busy: false
        property int calls: 0
        function remove() { calls++; busy = true; return viewModel }
    }
    SafeTapGestureDetector { id: heldTap; x: 0; y: 620; width: 100; height: 40; handler: function() { return viewModel.remove() } }
    property var settle: null
    property int promiseCalls: 0
    SafeTapGestureDetector {
        id: promiseTap; x: 110; y: 620; width: 100; height: 40; guardMs: 0
        handler: function() { top.promiseCalls++; return new Promise(function(resolve) { top.settle = resolve }) }
    }

    UserActivityArea {
        id: activityArea; x: 220; y: 500; width: 170; height: 170; tag: "avatar_vpn"
        MouseArea { id: inner; anchors.fill: parent; property int clicks: 0; onClicked: clicks++ }
    }
    SignalSpy { id: activitySpy; target: activityArea; signalName: "activity" }

    property var approvalAnswer: null

    TestCase {
        name: "Kit"
        when: windowShown

        function dialog(name) { return findChild(root, name) }

        // The first real screen after the splash: AppRoot marks the navigator ready.
        function init() {
            Elements.navigatorReady = false
            root.navigator.clear()
            root.navigator.push(page)
            compare(Elements.navigatorReady, true)
        }

        function test_requestsDuringTheSplashWaitAndComeInOrder() {
            Elements.navigatorReady = false
            root.navigator.clear()
            root.navigator.push(splashLike)
            compare(Elements.navigatorReady, false)
            let removed = 0
            top.approvalAnswer = null
            Elements.confirmDialog(function() { removed++ }, "Remove it?")
            Elements.showRolesDescriptionDialog()
            Elements.showMacSystemExtensionApproval(function() { return "needsApproval" }, function() {},
                                                    function(result) { top.approvalAnswer = result })
            const confirmRemove = dialog("confirmRemoveDialog")
            const card = dialog("descriptionCard")
            const approval = dialog("approvalDialog")
            wait(0)
            verify(!confirmRemove.visible && !card.visible && !approval.visible)
            compare(top.approvalAnswer, null)

            root.navigator.push(page)  // the splash leaves
            tryCompare(confirmRemove, "opened", true)
            compare(confirmRemove.title, "Remove it?")
            verify(!card.visible)
            mouseClick(findChild(confirmRemove.footer, "yesButton"))
            compare(removed, 1)
            tryCompare(card, "opened", true)  // the next one follows the closed one
            verify(!approval.visible)
            compare(findChild(card.contentItem, "cardHeader").text, Elements.getString("different_user_roles"))
            mouseClick(findChild(card.contentItem, "closeIcon"))
            tryCompare(approval, "opened", true)  // and the approval waits for the user
            compare(top.approvalAnswer, null)
            mouseClick(findChild(approval.footer, "cancelButton"))
            tryCompare(top, "approvalAnswer", false)
            tryCompare(approval, "visible", false)
        }

        function test_confirmDialog_confirmLeavesClosingToAction() {
            let ran = 0
            confirm.confirmAction = function() { ran++ }
            confirm.open()
            tryCompare(confirm, "opened", true)
            mouseClick(findChild(confirm.contentItem, "confirmButton"))
            compare(ran, 1)
            verify(confirm.visible)
            mouseClick(findChild(confirm.contentItem, "cancelButton"))
            tryCompare(confirm, "visible", false)
            compare(finished.count, 1)
            compare(finished.signalArguments[0][0], false)
            compare(ran, 1)
        }

        function test_confirmRemove_runsActionThenCloses() {
            const confirmRemove = dialog("confirmRemoveDialog")
            let ran = 0
            Elements.confirmDialog(function() { ran++ }, "Remove it?")
            tryCompare(confirmRemove, "opened", true)
            compare(confirmRemove.title, "Remove it?")
            mouseClick(findChild(confirmRemove.footer, "yesButton"))
            compare(ran, 1)
            tryCompare(confirmRemove, "visible", false)
            // Cancel runs nothing.
            Elements.confirmDialog(function() { ran++ }, "Again?")
            tryCompare(confirmRemove, "opened", true)
            compare(confirmRemove.title, "Again?")
            mouseClick(findChild(confirmRemove.footer, "cancelButton"))
            tryCompare(confirmRemove, "visible", false)
            compare(ran, 1)
        }

        function test_loadingDismissTwiceLeavesPageBeneath() {
            const loading = dialog("loadingIndicatorDialog")
            root.navigator.push(page)
            compare(root.navigator.depth, 2)
            Elements.showLoading("Working")
            tryCompare(loading, "opened", true)
            Elements.showLoading("Other")
            compare(Elements.loadingText, "Working")
            Elements.dismissLoading()
            Elements.dismissLoading()
            tryCompare(loading, "visible", false)
            compare(root.navigator.depth, 2)
        }

        function test_errorDialogOkRunsCallbackAfterClosing() {
            const errorDialog = dialog("errorDialog")
            let visibleWhenCalled = null
            Elements.showError("Title", "Message", function() { visibleWhenCalled = Elements.errorVisible })
            tryCompare(errorDialog, "opened", true)
            mouseClick(findChild(errorDialog.footer, "okButton"))
            compare(visibleWhenCalled, false)
            tryCompare(errorDialog, "visible", false)
        }

        function test_approvalDialog() {
            const approval = dialog("approvalDialog")
            let opened = 0
            top.approvalAnswer = null
            Elements.showMacSystemExtensionApproval(function() { return "needsApproval" },
                                                    function() { opened++ },
                                                    function(result) { top.approvalAnswer = result })
            tryCompare(approval, "opened", true)
            compare(approval.closePolicy, Popup.NoAutoClose)
            mouseClick(findChild(approval.footer, "openSettingsButton"))
            compare(opened, 1)
            verify(approval.visible)
            keyClick(Qt.Key_Escape)
            verify(approval.visible)
            mouseClick(findChild(approval.footer, "cancelButton"))
            tryCompare(approval, "visible", false)
            tryCompare(top, "approvalAnswer", false)
        }

        function test_nicknameSheet() {
            const sheet = dialog("nicknameSheet")
            let results = []
            const onDone = function(s, name, isDevice) { results.push([name, isDevice]); s.close() }
            Elements.showEnterUserOrDeviceDetailsBottomSheet(true, onDone)
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet.contentItem, "sheetTitle").text, "Add User")
            const field = findChild(sheet.contentItem, "nicknameField")
            verify(field.activeFocus)
            findChild(sheet.contentItem, "confirmButton").pressed()
            compare(results.length, 0)
            tryCompare(Elements.snackBar, "text", "Please enter a nickname for this user.")
            field.text = "Kitchen"
            findChild(sheet.contentItem, "confirmButton").pressed()
            compare(results.length, 1)
            compare(results[0][0], "Kitchen")
            compare(results[0][1], false)
            tryCompare(sheet, "visible", false)

            Elements.showEnterUserOrDeviceDetailsBottomSheet(false, onDone)
            tryCompare(sheet, "opened", true)
            compare(field.text, "")
            findChild(sheet.contentItem, "skipButton").pressed()
            compare(results.length, 2)
            compare(results[1][0].length, 10)
            compare(results[1][1], true)
            tryCompare(sheet, "visible", false)
        }

        function test_bottomSheet() {
            const sheet = dialog("bottomSheet")
            let submitted = []
            Elements.showBottomSheet({ title: "Display name", message: "Enter a new display name for this network",
                                       text: "Home", hint: "Name", buttonText: "Save",
                                       requiredMessage: "A display name is required" },
                                     function(text) { submitted.push(text) })
            tryCompare(sheet, "opened", true)
            const part = function(name) { return findChild(sheet.contentItem, name) }
            compare(part("sheetTitle").text, "Display name")
            compare(part("sheetMessage").text, "Enter a new display name for this network")
            compare(part("sheetButton").text, "Save")
            const field = part("sheetField")
            compare(field.text, "Home")
            verify(field.activeFocus)
            verify(!part("sheetRequired").visible)
            // At the bottom, full width, within the window.
            compare(sheet.width, top.width)
            compare(sheet.y + sheet.height, top.height)
            verify(sheet.height < top.height)

            field.text = "  "
            verify(part("sheetRequired").visible)
            keyClick(Qt.Key_Return)  // a blank name is refused, the sheet stays
            compare(submitted, [])
            verify(sheet.visible)
            field.text = "Work"
            keyClick(Qt.Key_Return)
            compare(submitted, ["Work"])
            tryCompare(sheet, "visible", false)

            // Keeps open when the handler answers false; Escape dismisses without submitting.
            Elements.showBottomSheet({ title: "Again", buttonText: "Save" },
                                     function(text) { submitted.push(text); return false })
            tryCompare(sheet, "opened", true)
            compare(field.text, "")
            part("sheetButton").pressed()
            compare(submitted, ["Work", ""])
            verify(sheet.visible)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            compare(submitted.length, 2)
        }

        function test_descriptionCard() {
            const card = dialog("descriptionCard")
            Elements.showRolesDescriptionDialog()
            tryCompare(card, "opened", true)
            compare(findChild(card.contentItem, "cardHeader").text, Elements.getString("different_user_roles"))
            mouseClick(findChild(card.contentItem, "closeIcon"))
            tryCompare(card, "visible", false)
            Elements.showLorvaneKeyDescriptionDialog()  // a closed card lets the next one show
            tryCompare(card, "opened", true)
            compare(findChild(card.contentItem, "cardHeader").text, "Lorvane Key")
            card.close()
            tryCompare(card, "visible", false)
        }

        function test_deviceRow() {
            row.content = Elements.deviceRow('{"deviceID":"x","ipDevice":"10.1.0.4","nickname":"Pi","broadcastedAsExitNode":true}', "", true)
            compare(findChild(row, "rowTitle").text, "Pi")
            compare(findChild(row, "rowSubtitle").text, "10.1.0.4")
        }

        // Two taps while the call a tap started still runs start it once; the guard holds until
        // the call ends (the view model's busy flag, or a promise) and 300 ms after.
        function test_safeTapHoldsWhileTheCallRuns() {
            viewModel.calls = 0
            viewModel.busy = false
            mouseClick(heldTap)
            compare(viewModel.calls, 1)
            verify(heldTap.busy)
            heldTap.forceActiveFocus()
            keyClick(Qt.Key_Return)  // the call still runs
            compare(viewModel.calls, 1)
            viewModel.busy = false  // the call ends
            verify(!heldTap.busy)
            keyClick(Qt.Key_Return)  // within 300 ms of its end
            compare(viewModel.calls, 1)

            top.promiseCalls = 0
            mouseClick(promiseTap)
            promiseTap.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(top.promiseCalls, 1)
            verify(promiseTap.busy)
            top.settle()
            tryCompare(promiseTap, "busy", false)
            keyClick(Qt.Key_Return)  // no extra guard time here: taken again once settled
            compare(top.promiseCalls, 2)
            top.settle()
            tryCompare(promiseTap, "busy", false)
        }

        // The wrapper reports pointer events with its tag and lets them through.
        function test_userActivityAreaReportsAndPassesOn() {
            activitySpy.clear()
            inner.clicks = 0
            mousePress(activityArea, 20, 20)
            mouseMove(activityArea, 60, 40)
            mouseRelease(activityArea, 60, 40)  // a drag, not a tap
            mouseClick(activityArea, 100, 100)
            mouseWheel(activityArea, 100, 100, 0, -120)
            activityArea.report("chat_open")
            compare(inner.clicks, 2)  // the content still gets its clicks
            let kinds = []
            for (let i = 0; i < activitySpy.count; ++i) {
                compare(activitySpy.signalArguments[i][1], "avatar_vpn")
                const kind = activitySpy.signalArguments[i][0]
                if (kinds[kinds.length - 1] !== kind)
                    kinds.push(kind)
            }
            const moveless = kinds.filter(function(k) { return k !== "move" })
            compare(moveless, ["down", "down", "tap", "signal", "chat_open"])
            const firstDown = kinds.indexOf("down")
            const dragMove = kinds.indexOf("move", firstDown)
            verify(dragMove > firstDown && dragMove < kinds.indexOf("tap"))
        }
    }
}
