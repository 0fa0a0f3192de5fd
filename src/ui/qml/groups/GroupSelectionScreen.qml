import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The hub selection for a device: the network-admin switch (when shown), then each hub with its
// check box and, under a ticked hub, the "Mirrel Hub Admin" and "Blind Node" switches. The
// result goes to selected(); the caller closes the screen.
Rectangle {
    id: screen
    objectName: "GroupSelectionScreen"
    color: AppColors.background
    property string deviceID
    property bool showAdminSwitch: false
    property bool initialAdmin: false
    readonly property alias viewModel: vm
    // {"groupIDs": {id: bool}, "groupAdminIDs": {id: true}, "isNetworkAdmin": bool}
    signal selected(var result)
    signal closed()
    property bool _closedSent: false

    GroupSelectionViewModel { id: vm }
    Component.onCompleted: vm.open(screen.deviceID, screen.showAdminSwitch, screen.initialAdmin)
    Component.onDestruction: screen.sendClosed()

    function sendClosed() {
        if (_closedSent) return
        _closedSent = true
        screen.closed()
    }
    function close() {
        screen.sendClosed()
        if (screen.StackView.view && screen.StackView.view.currentItem === screen) screen.StackView.view.pop()
    }
    function confirm() {
        if (!vm.canConfirm) return
        screen.selected(vm.result())
    }

    StandardCentralizedAppBar {
        id: appBar
        anchors.top: parent.top
        title: Elements.getString("select_mirrel_hubs")
        leading: BackButtonWithIcon { tapAction: function() { screen.close() } }
        actions: AppIcon { objectName: "hubInfo"; icon: "info_outline"; size: 22; color: AppColors.subtleText
                           SafeTapGestureDetector { anchors.fill: parent; onTap: Elements.showMirrelHubDescriptionDialog() } }
    }

    Flickable {
        id: flick
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: confirmButton.top; bottomMargin: 12 }
        contentHeight: content.implicitHeight + 16
        clip: true
        Column {
            id: content
            anchors { left: parent.left; right: parent.right; margins: 16 }
            y: 8
            spacing: 10
            Rectangle {
                objectName: "deviceCard"
                visible: vm.hasDevice
                width: parent.width; height: deviceColumn.implicitHeight + 20
                radius: 14; color: AppColors.card; border.color: AppColors.teal; border.width: 1
                Column {
                    id: deviceColumn
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 8 }
                    spacing: 2
                    Text { leftPadding: 6; text: Elements.getString("for_device"); color: AppColors.subtleText; font.pixelSize: 12 }
                    DeviceRow { width: parent.width; content: vm.deviceRow; backgroundColor: "transparent" }
                }
            }
            Item {
                visible: vm.showAdminSwitch
                width: parent.width; height: visible ? 44 : 0
                Text { anchors.verticalCenter: parent.verticalCenter; text: Elements.getString("network_admin"); color: AppColors.text; font.pixelSize: 16 }
                Switch { objectName: "networkAdminSwitch"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                         checked: vm.networkAdmin; onToggled: vm.networkAdmin = checked }
            }
            LineSeparator { visible: vm.showAdminSwitch; width: parent.width }
            Repeater {
                model: vm.entries
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    width: content.width
                    Item {
                        width: parent.width; height: 52
                        CheckBox { id: box; objectName: "hubBox_" + entry.modelData.groupID; anchors.verticalCenter: parent.verticalCenter
                                   checked: entry.modelData.selected; onToggled: vm.setSelected(entry.index, checked) }
                        Column {
                            anchors { left: box.right; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 4 }
                            Text { width: parent.width; elide: Text.ElideRight; text: entry.modelData.groupName; color: AppColors.text; font.pixelSize: 16 }
                            Text { width: parent.width; elide: Text.ElideRight; text: entry.modelData.subtitle; color: AppColors.subtleText; font.pixelSize: 12 }
                        }
                    }
                    Item {
                        visible: entry.modelData.showHubAdmin
                        width: parent.width; height: visible ? 40 : 0
                        Text { x: 48; anchors.verticalCenter: parent.verticalCenter; text: "Mirrel Hub Admin"; color: AppColors.text; font.pixelSize: 14 }
                        Switch { objectName: "hubAdmin_" + entry.modelData.groupID; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                                 checked: entry.modelData.hubAdmin; onToggled: vm.setHubAdmin(entry.index, checked) }
                    }
                    Item {
                        visible: entry.modelData.showBlind
                        width: parent.width; height: visible ? 40 : 0
                        Text { x: 48; anchors.verticalCenter: parent.verticalCenter; text: "Blind Node"; color: AppColors.text; font.pixelSize: 14 }
                        Switch { objectName: "blind_" + entry.modelData.groupID; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                                 checked: entry.modelData.blind; onToggled: vm.setBlind(entry.index, checked) }
                    }
                }
            }
        }
    }

    ZarvoButton {
        id: confirmButton
        objectName: "confirmSelection"
        anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter; bottomMargin: 20 }
        width: parent.width - 48
        text: Elements.getString("confirm_selection")
        isEnabled: vm.canConfirm
        pressAction: function() { screen.confirm() }
    }
}
