import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZarvoNetworks.App

// The main container: the networks page, the VPN tab and the settings under one bottom bar. A
// tab is created when first shown and then kept alive with the others.
Rectangle {
    id: container
    objectName: "mainContainer"
    color: AppColors.background
    readonly property alias viewModel: vm
    // Tabs created so far (home, vpn, settings).
    property var created: [false, false, false]

    MainContainerViewModel {
        id: vm
        onCurrentIndexChanged: container.markCreated(currentIndex)
        onVpnScreenChanged: { vpnLoader.active = false; vpnLoader.active = Qt.binding(function() { return container.created[1] }) }
    }
    function markCreated(i) { if (vm.started && !created[i]) { var c = created.slice(); c[i] = true; created = c } }
    Component.onCompleted: vm.start()

    // Shared dialogs of the container.
    function openSwitchDialog() { NetworkSwitchViewModel.showSwitchNetwork() }
    // Join another network: the pairing screen as a full page; a join shows the snack bar.
    function openJoinAnother() {
        if (container.StackView.view)
            container.StackView.view.push(joinAnotherComponent)
    }
    Component {
        id: joinAnotherComponent
        AddNetworkQrCodeScreen {
            id: joinPage
            completion: container.joinAnotherCompleted
            onJoined: container.closeJoinPage(joinPage)
            onCancelled: container.closeJoinPage(joinPage)
        }
    }
    function joinAnotherCompleted() { Elements.showSnackBar(Elements.getString("zarvo_network_joined_successfully")) }
    function closeJoinPage(page) {
        const view = container.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }
    NetworkSwitchDialog { id: switchDialog }
    DisplayNameSheet { id: nameSheet }
    LeaveConfirmDialog {
        id: leaveDialog
        onLeftToOnboarding: if (container.StackView.view) container.StackView.view.replace(null, onboardingComponent)
    }
    Component { id: onboardingComponent; OnboardingScreen { showRemovedNotice: false } }
    Connections {
        target: NetworkSwitchViewModel
        function onLeaveRequested() { leaveDialog.show() }
        function onJoinAnotherRequested() { container.openJoinAnother() }
    }

    StackLayout {
        id: tabs
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bar.top }
        currentIndex: vm.currentIndex
        Loader { objectName: "homeTab"; active: container.created[0]; sourceComponent: ZarvoNetworksPage {
                     onSwitchRequested: container.openSwitchDialog()
                     onJoinAnotherRequested: container.openJoinAnother() } }
        Loader { id: vpnLoader; objectName: "vpnTab"; active: container.created[1]
                 sourceComponent: vm.vpnScreen === "avatar" ? avatarVpn : zarvoVpn }
        Loader { objectName: "settingsTab"; active: container.created[2]; sourceComponent: SettingsScreen {} }
    }
    Component { id: avatarVpn; AvatarZarvoVpnScreen {} }
    Component { id: zarvoVpn; ZarvoVPNScreen {} }

    Rectangle {
        id: bar
        objectName: "tabBar"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 60
        color: AppColors.surface
        Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: AppColors.divider }
        Row {
            anchors.fill: parent
            Repeater {
                model: ["home", "group", "settings"]
                delegate: Item {
                    objectName: "tab_" + index
                    width: bar.width / 3; height: bar.height
                    AppIcon { id: tabIcon; anchors.centerIn: parent; icon: modelData; size: 28
                              color: vm.currentIndex === index ? AppColors.amber : AppColors.subtleText }
                    Rectangle {
                        objectName: "settingsBadge"
                        visible: index === 2 && vm.settingsBadge >= 1
                        anchors { left: tabIcon.right; leftMargin: -8; top: tabIcon.top; topMargin: -6 }
                        width: Math.max(18, badgeText.implicitWidth + 8); height: 18; radius: 9; color: AppColors.danger
                        Text { id: badgeText; anchors.centerIn: parent; text: vm.settingsBadge; color: "white"; font.pixelSize: 11; font.weight: Font.Bold }
                    }
                    SafeTapGestureDetector { anchors.fill: parent; onTap: { container.forceActiveFocus(); vm.tabTapped(index) } }
                }
            }
        }
    }
}
