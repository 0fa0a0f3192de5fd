import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Joining an existing network: a pairing code and the same code as a QR link, registered with
// the backend and polled until a network admin adds this device. `completion` (a function) runs
// after a successful join, even when the screen was closed meanwhile; `joined` and `cancelled`
// tell the opener to close the screen.
Rectangle {
    id: screen
    objectName: "addNetworkQrCodeScreen"
    property alias completion: vm.completion
    readonly property alias model: vm
    signal joined()
    signal cancelled()
    color: AppColors.background

    AddNetworkQrCodeViewModel {
        id: vm
        onCloseScreen: function(hasJoined) { if (hasJoined) screen.joined(); else screen.cancelled() }
        onExitDialogVisibleChanged: if (exitDialogVisible) exitDialog.open(); else exitDialog.close()
    }
    Component.onCompleted: Qt.callLater(vm.start)

    StandardAppBar {
        id: bar
        leading: Item {
            objectName: "closeButton"
            width: 44; height: 44
            AppIcon { anchors.centerIn: parent; icon: "close"; color: AppColors.lightBlue; size: 24 }
            SafeTapGestureDetector { anchors.fill: parent; onTap: vm.askExit() }
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }

        Column {
            objectName: "failedView"
            visible: vm.failed
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 16
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; color: AppColors.text
                   font.pixelSize: 18; font.weight: Font.Medium; text: Elements.getString("failed_to_communicate_with_zarvo_network") }
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; color: AppColors.subtleText
                   font.pixelSize: 15; text: Elements.getString("please_check_your_internet_connection_and_try_again") }
            ZarvoButton { objectName: "tryAgainButton"; anchors.horizontalCenter: parent.horizontalCenter; isPrimary: true
                          text: Elements.getString("try_again"); pressAction: function() { vm.tryAgain() } }
        }

        Column {
            objectName: "preparingView"
            visible: vm.preparing
            anchors.centerIn: parent
            spacing: 16
            Spinner { anchors.horizontalCenter: parent.horizontalCenter; running: vm.preparing }
            Text { anchors.horizontalCenter: parent.horizontalCenter; color: AppColors.subtleText; font.pixelSize: 15
                   text: Elements.getString("validating_connection") }
        }

        Flickable {
            objectName: "codeView"
            visible: !vm.failed && !vm.preparing
            anchors.fill: parent
            contentHeight: codeColumn.height + 48
            clip: true
            Column {
                id: codeColumn
                y: 16
                width: parent.width
                spacing: 16
                Text { x: 24; width: parent.width - 48; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                       color: AppColors.text; font.pixelSize: 15
                       text: Elements.getString("present_the_qr_code_to_the_zarvo_network_owner_and_ask_him_to_scan_it_or_enter_the_12_digit_code_to_add_this_device_to_his_her_zarvo_network") }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 250; height: 250; color: "white"
                    Image { objectName: "qrImage"; anchors.fill: parent; source: vm.qrSource; smooth: false; cache: false }
                }
                Text { anchors.horizontalCenter: parent.horizontalCenter; color: AppColors.subtleText; font.pixelSize: 13
                       text: Elements.getString("code_case_sensitive") }
                Text { objectName: "codeText"; anchors.horizontalCenter: parent.horizontalCenter; color: AppColors.text
                       font.family: "DejaVu Sans Mono"; font.pixelSize: 24; font.letterSpacing: 1; text: vm.code }
                Text { objectName: "countdownText"; anchors.horizontalCenter: parent.horizontalCenter; color: AppColors.subtleText
                       font.pixelSize: 14; textFormat: Text.StyledText
                       text: Elements.getString("pairing_codes_refresh_in") + " <b>" + vm.countdown + "</b>" }
                Text { objectName: "problemText"; visible: vm.problem !== ""; x: 24; width: parent.width - 48
                       horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; color: AppColors.danger; font.pixelSize: 14
                       text: vm.problem }
                ZarvoButton { objectName: "retryStoringButton"; visible: vm.canRetryStoring; anchors.horizontalCenter: parent.horizontalCenter
                              isPrimary: true; text: Elements.getString("try_again"); pressAction: function() { vm.tryAgain() } }
            }
        }
    }

    ConfirmDialog {
        id: exitDialog
        objectName: "exitDialog"
        title: Elements.getString("exit_join_process")
        message: Elements.getString("exit_join_process_message")
        cancelLabel: Elements.getString("cancel")
        confirmLabel: Elements.getString("exit")
        confirmAction: function() { vm.confirmExit() }
        onFinished: function(result) { if (!result) vm.cancelExit() }
        onClosed: if (vm.exitDialogVisible) vm.cancelExit()
    }
}
