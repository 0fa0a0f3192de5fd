import QtQuick
import QtQuick.Controls
import QtTest
import ZarvoNetworks.App

Item {
    id: top
    width: 400
    height: 680

    StackView { id: stack; anchors.fill: parent; initialItem: Rectangle { color: "black" } }
    Component { id: page; Rectangle { color: "gray" } }
    ConfirmDialog { id: confirm; title: "Leave?"; message: "Really?"; confirmLabel: "Leave" }
    ConfirmRemoveDialog { id: confirmRemove }
    ErrorDialog { id: errorDialog }
    SystemExtensionApprovalDialog { id: approval }
    LoadingIndicatorDialog { id: loading }
    NicknameSheet { id: sheet }
    DescriptionCard { id: card }
    DeviceRow { id: row; y: 300 }
    SignalSpy { id: finished; target: confirm; signalName: "finished" }

    TestCase {
        name: "Kit"
        when: windowShown

        function init() { Elements.navigatorReady = true }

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
            let ran = 0
            Elements.confirmDialog(function() { ran++ }, "Remove it?")
            confirmRemove.title = "Remove it?"
            confirmRemove.open()
            tryCompare(confirmRemove, "opened", true)
            mouseClick(findChild(confirmRemove.footer, "yesButton"))
            compare(ran, 1)
            tryCompare(confirmRemove, "visible", false)
            // Cancel runs nothing.
            Elements.confirmDialog(function() { ran++ }, "Again?")
            confirmRemove.open()
            tryCompare(confirmRemove, "opened", true)
            mouseClick(findChild(confirmRemove.footer, "cancelButton"))
            tryCompare(confirmRemove, "visible", false)
            compare(ran, 1)
        }

        function test_loadingDismissTwiceLeavesPageBeneath() {
            stack.push(page)
            compare(stack.depth, 2)
            Elements.showLoading("Working")
            tryCompare(loading, "opened", true)
            Elements.showLoading("Other")
            compare(Elements.loadingText, "Working")
            Elements.dismissLoading()
            Elements.dismissLoading()
            tryCompare(loading, "visible", false)
            compare(stack.depth, 2)
            stack.pop(null)
        }

        function test_errorDialogOkRunsCallbackAfterClosing() {
            let visibleWhenCalled = null
            Elements.showError("Title", "Message", function() { visibleWhenCalled = Elements.errorVisible })
            tryCompare(errorDialog, "opened", true)
            mouseClick(findChild(errorDialog.footer, "okButton"))
            compare(visibleWhenCalled, false)
            tryCompare(errorDialog, "visible", false)
        }

        function test_approvalDialog() {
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
            let results = []
            Elements.showEnterUserOrDeviceDetailsBottomSheet(true, function(s, name, isDevice) {
                results.push([name, isDevice]); s.close()
            })
            sheet.show(true)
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

            sheet.show(true)
            tryCompare(sheet, "opened", true)
            findChild(sheet.contentItem, "skipButton").pressed()
            compare(results.length, 2)
            compare(results[1][0].length, 10)
        }

        function test_descriptionCard() {
            card.show("roles")
            tryCompare(card, "opened", true)
            compare(findChild(card.contentItem, "cardHeader").text, Elements.getString("different_user_roles"))
            mouseClick(findChild(card.contentItem, "closeIcon"))
            tryCompare(card, "visible", false)
        }

        function test_deviceRow() {
            row.content = Elements.deviceRow('{"deviceID":"x","ipDevice":"10.1.0.4","nickname":"Pi","broadcastedAsExitNode":true}', "", true)
            compare(findChild(row, "rowTitle").text, "Pi")
            compare(findChild(row, "rowSubtitle").text, "10.1.0.4")
        }
    }
    property var approvalAnswer: null
}
