import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The app shell (MyApp): runs the start-up, then shows the root navigator with the splash as
// its first screen, and hosts the shared kit's snack bar, toast and dialogs.
Item {
    id: root
    objectName: "appRoot"
    readonly property alias navigator: navigator
    // Development only (--scene): the host's hook takes the picture on sceneReached.
    signal sceneReached(string name)
    signal sceneFailed(string reason)

    // The first screen, also for a root made after the shell started.
    function showFirstScreen() {
        if (!AppShell.started || navigator.depth !== 0)
            return
        if (Scenes.requested)
            Scenes.start()
        else
            navigator.push(AppShell.galleryMode ? galleryComponent : splashComponent)
    }
    Component.onCompleted: { AppShell.start(); showFirstScreen() }

    Rectangle { anchors.fill: parent; color: AppColors.background }

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        onCurrentItemChanged: {
            if (currentItem && !currentItem.isSplash)
                AppShell.setNavigatorReady(true)
        }
    }

    Connections {
        target: AppShell
        function onStartedChanged() { root.showFirstScreen() }
        function onOpenPassCodeScreen(code) { navigator.push(passCodeComponent, { passCode: code }) }
    }

    Connections {
        target: Scenes
        function onShowScreen(qml, properties) { Scenes.screenShown(navigator.push(Qt.resolvedUrl(qml), properties)) }
        function onReached(name) { root.sceneReached(name) }
        function onFailed(reason) { root.sceneFailed(reason) }
    }

    Component { id: splashComponent; LoadingScreen {} }
    Component { id: galleryComponent; KitGallery {} }
    Component { id: passCodeComponent; QuellanScanScreen {} }

    SnackBarHost { anchors.fill: parent; z: 10 }
    ToastHost { anchors.fill: parent; z: 10 }
    ErrorDialog { id: errorDialog }
    SystemExtensionApprovalDialog { id: approvalDialog }
    LoadingIndicatorDialog { id: loadingDialog }
    // Each closed presentation lets the next one waiting in Elements follow.
    ConfirmRemoveDialog { id: confirmRemove; onClosed: Elements.presentationClosed("confirm") }
    DescriptionCard { id: descriptionCard; onClosed: Elements.presentationClosed("card") }
    NicknameSheet { id: nicknameSheet; onClosed: Elements.presentationClosed("nickname") }
    BottomSheet { id: bottomSheet; submitAction: function(text) { return Elements.bottomSheetSubmit(text) }
                  onClosed: Elements.presentationClosed("sheet") }

    Connections {
        target: Elements
        function onConfirmDialogRequested(title) { confirmRemove.title = title; confirmRemove.open() }
        function onDescriptionCardRequested(kind) { descriptionCard.show(kind) }
        function onNicknameSheetRequested(isUser) { nicknameSheet.show(isUser) }
        function onBottomSheetRequested(options) { bottomSheet.show(options) }
    }
}
