import QtQuick
import ZarvoNetworks.App

// One device row (Elements.deviceRow): leading icon, title, subtitle, trailing mark.
Rectangle {
    id: row
    property var content: ({})
    property var tapAction: null  // may hand back its work (see SafeTapGestureDetector)
    property color backgroundColor: AppColors.card
    width: parent ? parent.width : 360
    height: 64
    radius: 14
    color: backgroundColor
    AppIcon { id: lead; anchors.left: parent.left; anchors.leftMargin: 14; anchors.verticalCenter: parent.verticalCenter
              icon: row.content.icon || "devices"; color: AppColors.text; size: 26 }
    Column {
        anchors.left: lead.right; anchors.leftMargin: 12; anchors.right: trail.left; anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text { objectName: "rowTitle"; width: parent.width; elide: Text.ElideRight; text: row.content.title || ""; color: AppColors.text; font.pixelSize: 15; font.weight: Font.Medium }
        Text { objectName: "rowSubtitle"; width: parent.width; elide: Text.ElideRight; text: row.content.subtitle || ""; color: AppColors.subtleText; font.pixelSize: 12 }
    }
    Row {
        id: trail
        anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Column {
            visible: row.content.trailing === "exitCapable"
            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: "exit_to_app"; size: 18; color: row.content.amber ? AppColors.amber : "white" }
            Text { text: "capable"; font.pixelSize: 10; color: row.content.amber ? AppColors.amber : "#cfd6de" }
        }
        Rectangle {
            visible: row.content.trailing === "flag"
            width: 30; height: 20; radius: 4; color: AppColors.teal; anchors.verticalCenter: parent.verticalCenter
            Text { anchors.centerIn: parent; text: row.content.flagIsoCode || ""; color: "white"; font.pixelSize: 11; font.weight: Font.Bold }
        }
        Column {
            visible: row.content.trailing === "usingExitNode"
            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: "alt_route"; size: 18; color: AppColors.amber }
            Text { text: "Using\nExit Node"; font.pixelSize: 9; color: AppColors.amber; horizontalAlignment: Text.AlignHCenter }
        }
        AppIcon { visible: !!row.content.arrow; anchors.verticalCenter: parent.verticalCenter; icon: "arrow_forward_ios"; size: 16; color: AppColors.subtleText }
    }
    SafeTapGestureDetector { anchors.fill: parent; enabled: !!row.tapAction; handler: function() { return row.tapAction() } }
}
