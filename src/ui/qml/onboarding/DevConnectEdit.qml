import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Debug screen: the current network's WireGuard peers as an editable form, and the log file.
Rectangle {
    id: screen
    objectName: "devConnectEdit"
    readonly property alias model: vm
    color: AppColors.background

    DevConnectEditModel {
        id: vm
        onSaved: {
            let view = screen.StackView.view
            if (view && view.depth > 1) view.pop()
        }
    }
    Component.onCompleted: vm.load()

    StandardCentralizedAppBar {
        id: bar
        title: "Zarvo Network Setup Response"
        leading: BackButtonWithIcon {}
    }
    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: form.implicitHeight + 32
        clip: true
        Column {
            id: form
            x: 16
            width: parent.width - 32
            spacing: 10
            Repeater {
                model: vm.peers
                delegate: Column {
                    id: peerBox
                    required property var modelData
                    required property int index
                    width: form.width
                    spacing: 6
                    Text { text: modelData.title; color: AppColors.text; font.pixelSize: 15; font.weight: Font.Medium; topPadding: 8 }
                    Repeater {
                        model: [["publicKey", " Public Key"], ["endpoint", " Endpoint"], ["allowedIPs", " Allowed IPs"]]
                        delegate: Column {
                            required property var modelData
                            width: form.width
                            spacing: 4
                            Text { text: peerBox.modelData.title + modelData[1]; color: AppColors.subtleText; font.pixelSize: 12 }
                            CustomTextFormField {
                                objectName: "field_" + peerBox.index + "_" + modelData[0]
                                width: form.width
                                text: peerBox.modelData[modelData[0]]
                                Component.onCompleted: cursorPosition = 0
                                onTextEdited: vm.setPeerField(peerBox.index, modelData[0], text)
                            }
                        }
                    }
                }
            }
            Text {
                objectName: "error"
                visible: vm.error !== ""
                width: form.width
                wrapMode: Text.Wrap
                color: AppColors.danger
                font.pixelSize: 14
                text: vm.error
            }
            ZarvoButton {
                objectName: "saveButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: form.width
                text: "Save"
                isLoading: vm.saving
                pressAction: function() { confirm.open() }
            }
            Text { text: "Logs"; color: AppColors.text; font.pixelSize: 15; font.weight: Font.Medium; topPadding: 8 }
            Text {
                objectName: "logs"
                width: form.width
                wrapMode: Text.WrapAnywhere
                color: AppColors.subtleText
                font.pixelSize: 12
                font.family: "monospace"
                text: vm.logText
            }
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "saveConfirm"
        title: "Save and Publish Changes"
        message: "Are you sure you want to save the changes? This cannot be undone."
        cancelLabel: "No"
        confirmLabel: "Yes"
        confirmAction: function() { confirm.close(); vm.save() }
    }
}
