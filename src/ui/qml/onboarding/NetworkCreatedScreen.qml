import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The first network is ready: "all_done", a line for the chosen start and "ok" to the container.
Rectangle {
    id: screen
    objectName: "networkCreatedScreen"
    property bool fromVPN: false
    color: AppColors.background

    StandardCentralizedAppBar { id: bar; title: Elements.getString("create_zarvo_network") }
    Column {
        anchors { top: bar.bottom; topMargin: AppShell.h(60); left: parent.left; right: parent.right }
        spacing: 28
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            color: AppColors.text
            font.pixelSize: 28
            font.weight: Font.Bold
            text: Elements.getString("all_done").toUpperCase()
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
            text: Elements.getString(screen.fromVPN ? "great_job_pick_country" : "great_job_device_setup_private")
        }
        ZarvoButton {
            objectName: "okButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Elements.getString("ok")
            pressAction: function() {
                if (screen.StackView.view)
                    screen.StackView.view.replace(Qt.resolvedUrl("../container/MainContainer.qml"))
            }
        }
    }
}
