import QtQuick
import ZarvoNetworks.App

// A title bar with a centred light title, an optional leading item and actions at the right.
Rectangle {
    property string title
    property alias leading: leadingSlot.data
    property alias actions: actionRow.data
    height: 56
    width: parent ? parent.width : 400
    color: AppColors.background
    Item { id: leadingSlot; anchors.left: parent.left; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter; width: childrenRect.width; height: childrenRect.height }
    Text { anchors.centerIn: parent; text: parent.title; color: AppColors.text; font.pixelSize: 18; font.weight: Font.Light }
    Row { id: actionRow; anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; spacing: 4 }
}
