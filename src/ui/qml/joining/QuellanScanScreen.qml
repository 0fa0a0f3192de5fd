import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Redeeming a Quellan pass: the code given at opening is validated at once; the manual sheet
// takes a code or a link; the valid pass leads to the device selection and the redemption.
Rectangle {
    id: screen
    objectName: "quellanScanScreen"
    property string passCode
    readonly property alias model: vm
    readonly property alias sheet: sheet
    color: AppColors.background

    function close() {
        sheet.close()
        if (screen.StackView.view && screen.StackView.view.currentItem === screen)
            screen.StackView.view.pop()
    }
    function openSheet() {
        sheet.show({ title: Elements.getString("quellan_pass"), message: Elements.getString("or_enter_code_manually"),
                     hint: "bp_...", buttonText: Elements.getString("confirm"), text: vm.manualText })
    }

    QuellanScanViewModel { id: vm; onCloseRequested: screen.close() }
    Component.onCompleted: vm.open(screen.passCode)

    BottomSheet {
        id: sheet
        objectName: "quellanSheet"
        submitAction: function(text) { vm.submitManual(text) }
    }

    StandardCentralizedAppBar {
        id: bar
        title: Elements.getString("quellan_pass")
        leading: Item {
            width: 44; height: 44
            AppIcon { anchors.centerIn: parent; icon: "close"; color: AppColors.lightBlue; size: 24 }
            SafeTapGestureDetector { objectName: "closeButton"; anchors.fill: parent; onTap: screen.close() }
        }
    }

    // A large state icon, a line of text and the buttons under it, centred.
    component StateView: Column {
        property string icon
        property color iconColor: AppColors.text
        property bool busy: false
        property string message
        default property alias buttons: buttonColumn.data
        anchors.centerIn: parent
        width: parent.width
        spacing: 24
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; visible: icon !== ""; icon: parent.icon
                  color: parent.iconColor; size: 96 }
        Spinner { anchors.horizontalCenter: parent.horizontalCenter; visible: parent.busy; running: visible }
        Text { objectName: "message"; width: parent.width - 48; anchors.horizontalCenter: parent.horizontalCenter
               horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; color: AppColors.text; font.pixelSize: 17
               text: parent.message }
        Column { id: buttonColumn; width: parent.width; spacing: 12 }
    }
    component TextButton: Button {
        flat: true
        anchors.horizontalCenter: parent.horizontalCenter
        palette.buttonText: AppColors.lightBlue
        font.pixelSize: 15
    }

    Item {
        id: body
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        StateView {
            objectName: "scanningView"
            visible: vm.stateName === "scanning"
            icon: "qr_code_scanner"
            message: Elements.getString("scan_quellan_code")
            ZarvoButton { objectName: "manualButton"; anchors.horizontalCenter: parent.horizontalCenter
                          text: Elements.getString("quellan_pass"); pressAction: function() { screen.openSheet() } }
        }
        StateView {
            objectName: "validatingView"
            visible: vm.stateName === "validating"
            busy: true
            message: Elements.getString("quellan_validating")
        }
        StateView {
            objectName: "validView"
            visible: vm.stateName === "valid"
            icon: "check_circle"
            iconColor: Qt.rgba(0.18, 0.80, 0.44, 1)
            message: Elements.getString("quellan_valid")
            Rectangle {
                width: parent.width - 48; height: 52; radius: 12; color: AppColors.card
                anchors.horizontalCenter: parent.horizontalCenter
                Text { anchors { left: parent.left; leftMargin: 16; right: remaining.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                       elide: Text.ElideRight; color: AppColors.subtleText; font.pixelSize: 14
                       text: Elements.getString("quellan_remaining_devices") }
                Text { id: remaining; objectName: "remainingText"; anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                       color: AppColors.text; font.pixelSize: 15; font.weight: Font.Medium; text: vm.remainingText }
            }
            ZarvoButton { objectName: "joinButton"; anchors.horizontalCenter: parent.horizontalCenter; isEnabled: vm.canJoin
                          text: Elements.getString("quellan_join_network"); pressAction: function() { vm.goToSelection() } }
            TextButton { objectName: "cancelButton"; text: Elements.getString("cancel"); onClicked: vm.cancel() }
        }
        Flickable {
            objectName: "selectView"
            visible: vm.stateName === "selectDevices"
            anchors.fill: parent
            contentHeight: selection.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: selection
                x: 24; y: 16
                width: parent.width - 48
                spacing: 10
                Text { objectName: "adminNetworkName"; width: parent.width; visible: text !== ""; text: vm.adminNetworkName
                       color: AppColors.text; font.pixelSize: 22; font.weight: Font.Medium; wrapMode: Text.Wrap }
                Text { visible: vm.servers.length > 0; text: Elements.getString("quellan_servers")
                       color: AppColors.subtleText; font.pixelSize: 13; topPadding: 6 }
                Repeater {
                    model: vm.servers
                    Row {
                        spacing: 10
                        AppIcon { icon: "dns"; color: AppColors.lightBlue; size: 20; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: modelData.deviceName; color: AppColors.text; font.pixelSize: 15; width: selection.width - 30
                               elide: Text.ElideRight; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                Text { text: Elements.getString("quellan_select_devices"); color: AppColors.subtleText; font.pixelSize: 13; topPadding: 10 }
                Text { objectName: "maxSelectionText"; width: parent.width; visible: text !== ""; text: vm.maxSelectionText
                       color: AppColors.amber; font.pixelSize: 13; wrapMode: Text.Wrap }
                Repeater {
                    model: vm.devices
                    CheckBox {
                        objectName: "device_" + modelData.deviceID
                        width: selection.width
                        checked: modelData.checked
                        enabled: modelData.enabled
                        opacity: enabled ? 1.0 : 0.4
                        text: modelData.label
                        palette.windowText: AppColors.text
                        font.pixelSize: 15
                        onToggled: vm.toggle(modelData.deviceID)
                    }
                }
                Item { width: 1; height: 8 }
                ZarvoButton { objectName: "confirmJoinButton"; width: parent.width; isEnabled: vm.canConfirm
                              text: Elements.getString("quellan_confirm_join"); pressAction: function() { vm.confirmJoin() } }
                TextButton { objectName: "backButton"; text: Elements.getString("back"); onClicked: vm.back() }
            }
        }
        StateView {
            objectName: "errorView"
            visible: vm.stateName === "error"
            icon: "error_outline"
            iconColor: AppColors.danger
            message: vm.errorText !== "" ? vm.errorText : "Error"
            ZarvoButton { objectName: "tryAgainButton"; anchors.horizontalCenter: parent.horizontalCenter; isPrimary: false
                          text: Elements.getString("try_again"); pressAction: function() { vm.tryAgain() } }
        }
        StateView {
            objectName: "joiningView"
            visible: vm.stateName === "joining"
            busy: true
            message: Elements.getString("quellan_joining")
        }
        StateView {
            objectName: "successView"
            visible: vm.stateName === "success"
            icon: "check_circle"
            iconColor: Qt.rgba(0.18, 0.80, 0.44, 1)
            message: Elements.getString("quellan_success")
        }
    }
}
