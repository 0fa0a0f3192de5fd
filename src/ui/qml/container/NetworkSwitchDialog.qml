import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The network switch dialog: the current network, "edit display name", "leave", the other
// networks and "join another". Its state is NetworkSwitchViewModel's.
Popup {
    id: dialog
    objectName: "networkSwitchDialog"
    readonly property var vm: NetworkSwitchViewModel
    visible: vm.showing
    onClosed: vm.close()
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(340, (parent ? parent.width : 400) - 40)
    padding: 18
    background: Rectangle { radius: 18; color: AppColors.surface; border.color: AppColors.divider }

    component NetworkLine: Row {
        property string initial
        property string name
        spacing: 12
        Rectangle { width: 30; height: 30; radius: 15; color: AppColors.teal
            Text { anchors.centerIn: parent; text: initial; color: "white"; font.pixelSize: 14; font.weight: Font.Bold } }
        Text { anchors.verticalCenter: parent.verticalCenter; width: dialog.availableWidth - 42; elide: Text.ElideRight
               text: name; color: AppColors.text; font.pixelSize: 15 }
    }
    component BorderedButton: Rectangle {
        id: bb
        property string label
        signal tapped()
        width: dialog.availableWidth; height: 40; radius: 20; color: "transparent"; border.color: AppColors.subtleText
        Text { anchors.centerIn: parent; text: bb.label; color: AppColors.text; font.pixelSize: 14 }
        SafeTapGestureDetector { anchors.fill: parent; onTap: bb.tapped() }
    }

    contentItem: Column {
        spacing: 14
        Item {
            width: dialog.availableWidth; height: 24
            Text { anchors.verticalCenter: parent.verticalCenter; text: Elements.getString("you_are_currently_in"); color: AppColors.subtleText; font.pixelSize: 13 }
            AppIcon { objectName: "closeIcon"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; icon: "close"; size: 20; color: AppColors.subtleText
                SafeTapGestureDetector { anchors.fill: parent; onTap: dialog.vm.close() } }
        }
        NetworkLine { objectName: "currentNetwork"; initial: dialog.vm.currentInitial; name: dialog.vm.currentName }
        BorderedButton { objectName: "editButton"; label: Elements.getString("edit_display_name"); onTapped: dialog.vm.editDisplayName() }
        BorderedButton { objectName: "leaveButton"; label: Elements.getString("leave"); onTapped: dialog.vm.leave() }
        Column {
            visible: dialog.vm.others.length > 0
            spacing: 10
            LineSeparator { width: dialog.availableWidth }
            Text { text: Elements.getString("switch_to"); color: AppColors.subtleText; font.pixelSize: 13 }
            Repeater {
                model: dialog.vm.others
                delegate: Item {
                    objectName: "otherNetwork"
                    width: dialog.availableWidth; height: 36
                    NetworkLine { anchors.verticalCenter: parent.verticalCenter; initial: modelData.initial; name: modelData.name }
                    SafeTapGestureDetector { anchors.fill: parent; enabled: !dialog.vm.switching; onTap: dialog.vm.selectNetwork(modelData.networkID) }
                }
            }
        }
        LineSeparator { width: dialog.availableWidth }
        Item {
            objectName: "joinAnother"
            width: dialog.availableWidth; height: 32
            Row {
                anchors.verticalCenter: parent.verticalCenter; spacing: 12
                AppIcon { icon: "add"; size: 22; color: AppColors.teal; anchors.verticalCenter: parent.verticalCenter }
                Text { text: Elements.getString("join_another_zarvo_network"); color: AppColors.text; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            }
            SafeTapGestureDetector { anchors.fill: parent; onTap: dialog.vm.joinAnother() }
        }
    }
}
