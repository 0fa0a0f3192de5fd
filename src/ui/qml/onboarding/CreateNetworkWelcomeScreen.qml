import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Creating the first network: the heading, the text (with the VPN-permission notice when the
// system refused it earlier) and below it a spinner, "try_again" or the create button.
Rectangle {
    id: screen
    objectName: "createNetworkWelcomeScreen"
    property alias fromVPN: vm.fromVPN
    readonly property alias model: vm
    color: AppColors.background

    CreateNetworkViewModel {
        id: vm
        onOpenNetworkCreated: {
            if (screen.StackView.view)
                screen.StackView.view.replace(Qt.resolvedUrl("NetworkCreatedScreen.qml"), { fromVPN: vm.fromVPN })
        }
    }
    Component.onCompleted: Qt.callLater(vm.start)

    StandardCentralizedAppBar {
        id: bar
        title: Elements.getString("create_my_zarvo_network")
        leading: BackButtonWithIcon {}
    }
    Column {
        anchors { top: bar.bottom; topMargin: AppShell.h(40); left: parent.left; right: parent.right }
        spacing: 28
        Text {
            objectName: "heading"
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            color: AppColors.text
            font.pixelSize: 26
            font.weight: Font.Light
            text: Elements.getString("welcome_to_your").toUpperCase() + "<br><b>" + Elements.getString("zarvo_network").toUpperCase() + "</b>"
        }
        Text {
            objectName: "body"
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppColors.subtleText
            font.pixelSize: 15
            lineHeight: 1.2
            text: vm.bodyText
        }
        Spinner {
            objectName: "spinner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: vm.showSpinner
            running: visible
            color: AppColors.text
        }
        ZarvoButton {
            objectName: "tryAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: vm.showTryAgain
            text: Elements.getString("try_again")
            pressAction: function() { vm.create() }
        }
        ZarvoButton {
            objectName: "createButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: vm.showCreateButton
            isLoading: vm.creating
            text: vm.creating ? "" : Elements.getString("create_my_zarvo_network")
            pressAction: function() { vm.create() }
        }
    }
}
