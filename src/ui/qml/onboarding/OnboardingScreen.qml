import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The onboarding screen: a spinner while the existence check runs, then the background picture,
// the heading and the four ways to start (or the secure store's reason when it cannot be read).
Rectangle {
    id: screen
    objectName: "onboardingScreen"
    property alias showRemovedNotice: vm.showRemovedNotice
    readonly property alias model: vm
    color: AppColors.background

    OnboardingViewModel {
        id: vm
        onOpenContainer: screen.replaceWithContainer("")
    }
    // The tray item is asked for once the root screen starts; the answer is not awaited.
    Component.onCompleted: { AppShell.requestStatusBarItem(); Qt.callLater(vm.start) }

    function replaceWithContainer(snackKey) {
        if (screen.StackView.view)
            screen.StackView.view.replace(Qt.resolvedUrl("../container/MainContainer.qml"))
        if (snackKey)
            Elements.showSnackBar(Elements.getString(snackKey))
    }
    // The pairing screen's completion: the container with the snack bar.
    function joinCompleted() {
        joinDialog.close()
        screen.replaceWithContainer("zarvo_network_joined_successfully")
    }
    function getStarted(fromVPN) {
        // The introduction video returns at once until the player is added.
        screen.StackView.view.push(welcomeComponent, { fromVPN: fromVPN })
    }

    Component { id: welcomeComponent; CreateNetworkWelcomeScreen {} }
    Component { id: recoverComponent; ZarvoProfileTransferScreen { importMode: true } }

    CenterBodyLoading { visible: !vm.doneLoading }

    Item {
        anchors.fill: parent
        visible: vm.doneLoading
        Image {
            id: background
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            source: "qrc:/assets/images/img_homescreenimage.png"
            onStatusChanged: if (status === Image.Error) source = "qrc:/assets/images/image_not_found.png"
        }
        Text {
            objectName: "heading"
            anchors { top: parent.top; topMargin: AppShell.h(90); left: parent.left; right: parent.right; margins: 24 }
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            color: AppColors.text
            font.pixelSize: 28
            font.weight: Font.Light
            text: Elements.getString("welcome_to").toUpperCase() + "<br><b>" + Elements.getString("zarvo_networks").toUpperCase() + "</b>"
        }
        Rectangle {
            id: panel
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 380
            color: Qt.rgba(0.05, 0.09, 0.13, 0.72)
            Column {
                objectName: "buttons"
                visible: vm.storeProblem === ""
                anchors.centerIn: parent
                width: parent.width
                spacing: 16
                ZarvoButton { objectName: "joinButton"; anchors.horizontalCenter: parent.horizontalCenter; isPrimary: true
                              text: Elements.getString("join_an_existing_zarvo_network"); pressAction: function() { joinDialog.open() } }
                ZarvoButton { objectName: "vpnButton"; anchors.horizontalCenter: parent.horizontalCenter; isPrimary: true
                              text: Elements.getString("just_give_me_zarvo_vpn"); pressAction: function() { screen.getStarted(true) } }
                ZarvoButton { objectName: "createButton"; anchors.horizontalCenter: parent.horizontalCenter; isPrimary: false
                              text: Elements.getString("create_my_zarvo_network"); pressAction: function() { screen.getStarted(false) } }
                ZarvoButton { objectName: "recoverButton"; anchors.horizontalCenter: parent.horizontalCenter; isPrimary: false
                              text: Elements.getString("recover_my_setup")
                              pressAction: function() { screen.StackView.view.push(recoverComponent) } }
            }
            Text {
                objectName: "storeProblem"
                visible: vm.storeProblem !== ""
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppColors.text
                font.pixelSize: 15
                text: vm.storeProblem
            }
        }
    }

    // Joining as a full-screen dialog; a successful join replaces onboarding by the container.
    Popup {
        id: joinDialog
        objectName: "joinDialog"
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        contentItem: Loader {
            active: joinDialog.visible
            sourceComponent: AddNetworkQrCodeScreen {
                // Also runs for a join that ends after the dialog was closed.
                completion: screen.joinCompleted
                onJoined: joinDialog.close()
                onCancelled: joinDialog.close()
            }
        }
    }
}
