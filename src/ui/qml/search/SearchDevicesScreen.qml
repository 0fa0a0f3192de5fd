import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The device search: a rounded bar with the back arrow, the field and the filter icon; below it
// the devices of the current network that match, each with its saved name and address.
Rectangle {
    id: screen
    objectName: "SearchDevicesScreen"
    color: AppColors.background
    readonly property alias viewModel: vm
    signal closed()

    SearchDevicesViewModel { id: vm }
    Component.onCompleted: vm.load()

    function close() {
        screen.closed()
        if (screen.StackView.view && screen.StackView.view.currentItem === screen) screen.StackView.view.pop()
    }
    function openFilter() { filterDialog.open() }
    function openOptions(deviceID) {
        var options = vm.options(deviceID)
        if (options.name === undefined) return
        sheet.deviceID = deviceID
        sheet.showRemove = options.showRemove
        sheet.open()
    }

    Rectangle {
        id: bar
        objectName: "searchBar"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        height: 48; radius: 24; color: AppColors.field
        BackButtonWithIcon { id: back; anchors.left: parent.left; anchors.leftMargin: 4; anchors.verticalCenter: parent.verticalCenter
                             color: AppColors.text; tapAction: function() { screen.close() } }
        TextField {
            id: field
            objectName: "searchField"
            anchors { left: back.right; right: filterIcon.left; verticalCenter: parent.verticalCenter }
            placeholderText: "Search"; placeholderTextColor: AppColors.hint
            color: AppColors.text; font.pixelSize: 15
            background: Item {}
            onTextChanged: vm.query = text
        }
        AppIcon { id: filterIcon; objectName: "filterIcon"; anchors.right: parent.right; anchors.rightMargin: 14; anchors.verticalCenter: parent.verticalCenter
                  icon: "filter_list"; size: 24; color: AppColors.text
                  SafeTapGestureDetector { anchors.fill: parent; onTap: screen.openFilter() } }
    }

    Item {
        objectName: "busyBar"
        visible: vm.busy
        anchors { left: parent.left; right: parent.right; top: bar.bottom; margins: 16 }
        height: 24
        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 2; color: AppColors.divider }
        Spinner { anchors.centerIn: parent; width: 24; height: 24; running: parent.visible }
    }

    Column {
        id: section
        objectName: "devicesSection"
        visible: !vm.busy && vm.includeDevices
        anchors { left: parent.left; right: parent.right; top: bar.bottom; topMargin: 16; leftMargin: 16; rightMargin: 16 }
        spacing: 8
        Text { text: "Devices"; color: AppColors.subtleText; font.pixelSize: 13; font.weight: Font.Medium }
        Text { objectName: "noDevices"; visible: vm.empty; text: "No Devices found"; color: AppColors.text; font.pixelSize: 15 }
    }
    ListView {
        id: list
        objectName: "deviceList"
        visible: section.visible && !vm.empty
        anchors { left: parent.left; right: parent.right; top: section.bottom; bottom: parent.bottom; topMargin: 8; leftMargin: 16; rightMargin: 16 }
        clip: true
        spacing: 8
        model: vm.devices
        delegate: DeviceRow {
            required property var model
            width: list.width
            content: model.content
            tapAction: function() { screen.openOptions(model.deviceID) }
        }
        footer: Item { height: 16 }
    }

    DeviceOptionsSheet {
        id: sheet
        onCopyAddress: vm.copyAddress(deviceID)
        onRemove: {
            var id = deviceID
            Elements.confirmDialog(function() { vm.remove(id) }, vm.removeTitle(id))
        }
    }

    Popup {
        id: filterDialog
        objectName: "filterDialog"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 280
        padding: 16
        background: Rectangle { radius: 16; color: AppColors.surface }
        Overlay.modal: Rectangle { color: "#99000000" }
        contentItem: Column {
            spacing: 4
            Item {
                width: parent.width; height: 32
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Include:"; color: AppColors.text; font.pixelSize: 16; font.weight: Font.Medium }
                AppIcon { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; icon: "close"; size: 22; color: AppColors.text
                          SafeTapGestureDetector { anchors.fill: parent; onTap: filterDialog.close() } }
            }
            Repeater {
                model: [{ label: "Users", key: "includeUsers" }, { label: "Devices", key: "includeDevices" }, { label: "Groups", key: "includeGroups" }]
                delegate: CheckBox {
                    required property var modelData
                    objectName: "filter" + modelData.label
                    text: modelData.label
                    font.pixelSize: 15
                    palette.windowText: AppColors.text
                    checked: vm[modelData.key]
                    onToggled: vm[modelData.key] = checked
                }
            }
        }
    }
}
