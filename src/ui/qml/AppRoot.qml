import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The app shell (MyApp): runs the start-up, then shows the root navigator with the splash as
// its first screen, and hosts the shared kit's snack bar, toast and dialogs.
Item {
    id: root
    readonly property alias navigator: navigator

    Component.onCompleted: AppShell.start()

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
        function onStartedChanged() {
            if (AppShell.started && navigator.depth === 0)
                navigator.push(AppShell.galleryMode ? galleryComponent : splashComponent)
        }
        function onOpenPassCodeScreen(code) { navigator.push(passCodeComponent, { passCode: code }) }
    }

    Component { id: splashComponent; LoadingScreen {} }
    Component { id: galleryComponent; KitGallery {} }
    Component { id: passCodeComponent; QuellanScanScreen {} }

    SnackBarHost { anchors.fill: parent; z: 10 }
    ToastHost { anchors.fill: parent; z: 10 }
    ErrorDialog { id: errorDialog }
    SystemExtensionApprovalDialog { id: approvalDialog }
    LoadingIndicatorDialog { id: loadingDialog }
    ConfirmRemoveDialog { id: confirmRemove }
    DescriptionCard { id: descriptionCard }
    NicknameSheet { id: nicknameSheet }

    Connections {
        target: Elements
        function onConfirmDialogRequested(title) { confirmRemove.title = title; confirmRemove.open() }
        function onDescriptionCardRequested(kind) { descriptionCard.show(kind) }
        function onNicknameSheetRequested(isUser) { nicknameSheet.show(isUser) }
    }
}
