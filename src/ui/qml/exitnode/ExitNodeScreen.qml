import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The exit-node picker for a target device: its card, then the candidates (a search field above
// five of them); a thin progress bar takes the list's place while a choice is sent.
Rectangle {
    id: screen
    objectName: "ExitNodeScreen"
    color: AppColors.background
    property string deviceID
    readonly property alias viewModel: vm
    signal closed()
    property bool _closedSent: false

    ExitNodeViewModel { id: vm; onCloseRequested: screen.close() }
    Component.onCompleted: vm.open(screen.deviceID)
    // closed() goes out once, however the screen goes away.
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

    StandardCentralizedAppBar {
        id: appBar
        anchors.top: parent.top
        title: Elements.getString("exit_node")
        leading: BackButtonWithIcon { tapAction: function() { screen.close() } }
    }

    Rectangle {
        id: card
        objectName: "targetCard"
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; margins: 16 }
        height: cardColumn.implicitHeight + 24
        radius: 14; color: AppColors.card
        Column {
            id: cardColumn
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
            spacing: 4
            Text { text: Elements.getString("device_that_will_use_exit_node"); color: AppColors.subtleText; font.pixelSize: 12 }
            Text { objectName: "targetName"; width: parent.width; elide: Text.ElideRight; text: vm.targetName
                   color: AppColors.text; font.pixelSize: 17; font.weight: Font.Medium }
            Text { objectName: "targetAddress"; width: parent.width; elide: Text.ElideRight; text: vm.targetAddress
                   color: AppColors.subtleText; font.pixelSize: 13 }
        }
    }

    Item {
        objectName: "progressBar"
        visible: vm.progress
        anchors { left: parent.left; right: parent.right; top: card.bottom; margins: 16 }
        height: 4
        ProgressBar { anchors.fill: parent; indeterminate: true; palette.dark: AppColors.teal }
    }

    Column {
        id: listHeader
        visible: !vm.progress
        anchors { left: parent.left; right: parent.right; top: card.bottom; topMargin: 16; leftMargin: 16; rightMargin: 16 }
        spacing: 10
        Item {
            width: parent.width
            height: vm.searchVisible ? 44 : 0
            clip: true
            Behavior on height { NumberAnimation { duration: 500 } }
            CustomTextFormField {
                objectName: "searchField"
                anchors.fill: parent
                visible: vm.searchVisible
                hintText: Elements.getString("search")
                onTextChanged: vm.query = text
            }
        }
        Text { text: Elements.getString("select_the_exit_node"); color: AppColors.subtleText; font.pixelSize: 13; font.weight: Font.Medium }
        Text { objectName: "noExitNode"; visible: vm.empty; text: Elements.getString("no_exit_node_found"); color: AppColors.text; font.pixelSize: 15 }
    }
    ListView {
        id: list
        objectName: "candidateList"
        visible: !vm.progress && !vm.empty
        anchors { left: parent.left; right: parent.right; top: listHeader.bottom; bottom: parent.bottom; topMargin: 10; leftMargin: 16; rightMargin: 16 }
        clip: true
        spacing: 8
        model: vm.candidates
        delegate: DeviceRow {
            required property var model
            width: list.width
            content: model.content
            tapAction: function() { vm.select(model.deviceID) }
        }
        footer: Item { height: 16 }
    }
}
