import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// A description card: header with a close icon, lead paragraphs (plain prefix, bold term, text),
// optional bullets after a heading, optional closing note.
Popup {
    id: card
    objectName: "descriptionCard"
    property var content: ({})
    function show(kind) { content = Elements.descriptionCard(kind); open() }
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 350
    height: Math.min(implicitHeight, (parent ? parent.height : 680) - 60)
    background: Rectangle { radius: 16; color: AppColors.card }
    contentItem: Flickable {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        Column {
            id: body
            width: parent.width
            spacing: 10
            Item {
                width: parent.width; height: 28
                Text { objectName: "cardHeader"; anchors.verticalCenter: parent.verticalCenter; text: card.content.header || ""
                       color: AppColors.subtleText; font.pixelSize: 13; font.weight: Font.Medium }
                AppIcon { objectName: "closeIcon"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; icon: "close"; size: 20
                          MouseArea { anchors.fill: parent; onClicked: card.close() } }
            }
            Repeater {
                model: card.content.leads || []
                Text { width: body.width; wrapMode: Text.Wrap; color: AppColors.text; font.pixelSize: 14; textFormat: Text.StyledText
                       text: modelData.prefix + (modelData.term ? "<b>" + modelData.term + "</b>" : "") + " " + modelData.text }
            }
            Text { visible: !!card.content.bulletsHeading; text: card.content.bulletsHeading || ""; color: AppColors.text; font.pixelSize: 15; font.weight: Font.Bold }
            Repeater {
                model: card.content.bullets || []
                Text { width: body.width; wrapMode: Text.Wrap; color: AppColors.text; font.pixelSize: 14; textFormat: Text.StyledText; text: "<b>• </b>" + modelData }
            }
            Text { visible: !!card.content.note; width: body.width; wrapMode: Text.Wrap; text: card.content.note || ""; color: AppColors.subtleText; font.pixelSize: 13 }
        }
    }
}
