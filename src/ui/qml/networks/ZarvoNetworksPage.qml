import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The networks page: header with the network button, name and role; the action tiles; then the
// body (permission denied, loading, the hubs, or not connected).
Rectangle {
    id: page
    objectName: "networksPage"
    color: AppColors.background
    readonly property alias viewModel: vm
    signal switchRequested()
    signal joinAnotherRequested()

    NetworksPageViewModel {
        id: vm
        onOpenSwitchDialogRequested: page.switchRequested()
        onOpenSearchRequested: if (page.StackView.view) page.StackView.view.push(searchComponent)
        onExitNodePickerRequested: function(deviceID) {
            var screen = page.pushScreen("../exitnode/ExitNodeScreen.qml", { deviceID: deviceID })
            if (!screen) { vm.exitNodePickerClosed(); return }
            screen.closed.connect(function() { page.popIfTop(screen); vm.exitNodePickerClosed() })
        }
        onGroupSelectionRequested: function(deviceID, showAdminSwitch, initialAdmin) {
            var screen = page.pushScreen("../groups/GroupSelectionScreen.qml",
                                         { deviceID: deviceID, showAdminSwitch: showAdminSwitch, initialAdmin: initialAdmin })
            if (!screen) return
            screen.selected.connect(function(result) { page.popIfTop(screen); vm.moveDevice(deviceID, result) })
            screen.closed.connect(function() { page.popIfTop(screen) })
        }
        onChanged: page.syncSheets()
        onLeaveToOnboarding: function(showRemovedNotice) {
            var nav = page.rootNavigator()
            if (nav) nav.replace(null, onboardingComponent, { showRemovedNotice: showRemovedNotice })
        }
    }
    function rootNavigator() {
        for (var item = page.parent; item; item = item.parent)
            if (item.objectName === "navigator") return item
        return null
    }
    function navigator() { return page.StackView.view || page.rootNavigator() }
    // Pushes a screen by its path relative to this file; null when it cannot be loaded.
    function pushScreen(path, properties) {
        var nav = page.navigator()
        return nav ? nav.push(Qt.resolvedUrl(path), properties) : null
    }
    function popIfTop(screen) {
        var nav = page.navigator()
        if (nav && nav.currentItem === screen) nav.pop()
    }
    // The sheets and the confirmation follow the view model.
    function syncSheets() {
        var sheets = { editName: editSheet, addDevice: addSheet, createHub: hubSheet }
        for (var kind in sheets) {
            var sheet = sheets[kind]
            if (vm.sheet === kind && !sheet.opened && !sheet.visible) sheet.show(page.sheetOptions(kind))
            else if (vm.sheet !== kind && sheet.visible) sheet.close()
        }
        if (addSheet.visible && addSheet.fieldText !== vm.codeText) addSheet.fieldText = vm.codeText
        if (vm.confirmShowing && !confirm.visible) confirm.open()
        else if (!vm.confirmShowing && confirm.visible) confirm.close()
    }
    function sheetOptions(kind) {
        if (kind === "editName")
            return { title: vm.sheetTitle, message: Elements.getString("enter_a_display_name_for_this_device"), text: vm.nameText,
                     buttonText: Elements.getString("confirm"), secondaryText: Elements.getString("cancel"),
                     requiredMessage: Elements.getString("name_is_required") }
        if (kind === "addDevice")
            return { title: vm.sheetTitle, text: vm.codeText, hint: Elements.getString("xxxx_xxxx_xxxx"),
                     message: Elements.getString("please_enter_the_code_displayed_on_the_zarvonetwork_app_on_the_new_device"),
                     buttonText: Elements.getString("confirm"), requiredMessage: Elements.getString("code_is_required") }
        return { title: vm.sheetTitle, message: Elements.getString("mirrel_hub_description"), label: Elements.getString("enter_hub_name"),
                 hint: Elements.getString("hub_name"), buttonText: Elements.getString("create_mirrel_hub"),
                 infoAction: function() { vm.showHubDescription() } }
    }
    OptionsSheet { vm: vm }
    BottomSheet { id: editSheet; objectName: "editNameSheet"
                  submitAction: function(text) { vm.nameText = text; return vm.submitName() }
                  onClosed: if (vm.sheet === "editName") vm.closeSheet() }
    BottomSheet { id: addSheet; objectName: "addDeviceSheet"
                  textFilter: function(text) { vm.codeText = text; return vm.codeText }
                  submitAction: function(text) { vm.codeText = text; return vm.submitCode() }
                  onClosed: if (vm.sheet === "addDevice") vm.closeSheet() }
    BottomSheet { id: hubSheet; objectName: "createHubSheet"
                  submitAction: function(text) { return vm.submitHubName(text) }
                  onClosed: if (vm.sheet === "createHub") vm.closeSheet() }
    ConfirmDialog {
        id: confirm
        objectName: "actionConfirm"
        title: vm.confirmTitle
        message: vm.confirmMessage
        confirmLabel: vm.confirmLabel
        confirmAction: function() { vm.confirmAccepted(); confirm.close() }
        onClosed: if (vm.confirmShowing) vm.confirmCancelled()
    }
    Component { id: searchComponent; SearchDevicesScreen {} }
    Component { id: onboardingComponent; OnboardingScreen {} }
    Component.onCompleted: vm.start()
    // A window hidden to the tray counts as paused.
    Connections {
        target: page.Window.window
        function onVisibleChanged() { vm.setWindowVisible(page.Window.window.visible) }
    }

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16; topMargin: 14 }
        height: 40
        ZarvoSwitchWidget { id: badge; objectName: "switchWidget"; anchors.verticalCenter: parent.verticalCenter
                            initial: vm.initial; onTapped: page.switchRequested() }
        Text {
            id: headerText
            objectName: "headerText"
            anchors { left: badge.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
            width: Math.min(implicitWidth, header.width - badge.width - 90)
            elide: Text.ElideRight
            text: vm.headerText; color: AppColors.text; font.pixelSize: 17; font.weight: Font.Medium
        }
        AppIcon { objectName: "rolesInfo"; anchors { left: headerText.right; leftMargin: 6; verticalCenter: parent.verticalCenter }
                  icon: "info_outline"; size: 18; color: AppColors.subtleText
                  SafeTapGestureDetector { anchors.fill: parent; onTap: Elements.showRolesDescriptionDialog() } }
        AppIcon { objectName: "searchIcon"; anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                  icon: "search"; size: 24; color: vm.loading ? AppColors.hint : AppColors.text
                  SafeTapGestureDetector { anchors.fill: parent; onTap: vm.openSearch() } }
    }

    Row {
        id: tiles
        objectName: "tiles"
        anchors { top: header.bottom; topMargin: 16; horizontalCenter: parent.horizontalCenter }
        spacing: 10
        ActionTile { objectName: "tileAddDevice"; visible: vm.showAddDevice; icon: "add"; label: Elements.getString("bt_add_device")
                     enabled: vm.tilesEnabled; dimmed: vm.tilesDimmed; busy: vm.busy; onTapped: vm.addDeviceTapped() }
        ActionTile { objectName: "tileNewHub"; visible: vm.showNewHub; icon: "hub"; label: Elements.getString("bt_new_hub")
                     enabled: vm.tilesEnabled; dimmed: vm.tilesDimmed; busy: vm.busy; onTapped: vm.newHubTapped() }
        ActionTile { objectName: "tileExitNode"; visible: vm.showExitNode; icon: "exit_to_app"; label: Elements.getString("bt_exit_node")
                     enabled: vm.tilesEnabled; dimmed: vm.tilesDimmed; busy: vm.busy; badgeOn: vm.exitNodeOn; onTapped: vm.exitNodeTapped() }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: tiles.bottom; bottom: parent.bottom; topMargin: 16 }

        Column {
            objectName: "deniedBody"
            visible: vm.body === "denied"
            anchors.centerIn: parent; width: parent.width - 48; spacing: 16
            Text { width: parent.width; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
                   text: vm.deniedText; color: AppColors.text; font.pixelSize: 15 }
            ZarvoButton { anchors.horizontalCenter: parent.horizontalCenter; width: 200; text: Elements.getString("try_again")
                          pressAction: function() { vm.tryAgain(true) } }
        }
        Item {
            objectName: "loadingBody"
            visible: vm.body === "loading"
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            height: 24
            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 2; color: AppColors.divider }
            Spinner { anchors.centerIn: parent; width: 24; height: 24; running: parent.visible }
        }
        ListView {
            id: list
            objectName: "hubList"
            visible: vm.body === "hubs"
            anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
            clip: true
            spacing: 8
            model: vm.hubs
            delegate: Item {
                id: entry
                required property var model
                width: list.width
                height: model.kind === "hub" ? 40 : 64
                Item {
                    visible: entry.model.kind === "hub"
                    anchors.fill: parent
                    Row {
                        anchors.verticalCenter: parent.verticalCenter; spacing: 8
                        AppIcon { icon: "hub"; size: 20; color: AppColors.teal; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: entry.model.title; color: AppColors.text; font.pixelSize: 15; font.weight: Font.Medium
                               anchors.verticalCenter: parent.verticalCenter }
                    }
                    AppIcon { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; icon: "more_vert"; size: 20; color: AppColors.subtleText }
                    SafeTapGestureDetector { anchors.fill: parent; enabled: parent.visible; onTap: vm.hubTapped(entry.model.groupID) }
                }
                DeviceRow {
                    visible: entry.model.kind === "device"
                    width: parent.width
                    content: entry.model.content || ({})
                    tapAction: function() { vm.deviceTapped(entry.model.deviceID) }
                }
            }
            footer: Item { height: 16 }
        }
        Column {
            objectName: "notConnectedBody"
            visible: vm.body === "notConnected"
            anchors.centerIn: parent; width: parent.width - 48; spacing: 16
            Text { width: parent.width; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
                   text: Elements.getString("vpn_is_not_connected"); color: AppColors.text; font.pixelSize: 15 }
            ZarvoButton { anchors.horizontalCenter: parent.horizontalCenter; width: 200; text: Elements.getString("try_again")
                          pressAction: function() { vm.tryAgain(false) } }
        }
    }
}
