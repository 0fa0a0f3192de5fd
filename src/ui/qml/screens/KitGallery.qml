import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// Development only (host started with --gallery): the shared kit on one page.
Rectangle {
    id: gallery
    objectName: "kitGallery"
    color: AppColors.background
    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        Column {
            id: column
            width: parent.width
            spacing: 12
            StandardCentralizedAppBar { title: "Kit gallery"; leading: BackButtonWithIcon {} }
            ZarvoButton { anchors.horizontalCenter: parent.horizontalCenter; text: "Primary"; isPrimary: true
                          pressAction: function() { Elements.showSnackBar("Snack bar from the primary button") } }
            ZarvoButton { anchors.horizontalCenter: parent.horizontalCenter; text: "Secondary"; isPrimary: false }
            ZarvoButton { anchors.horizontalCenter: parent.horizontalCenter; text: "Loading"; isLoading: true }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter; spacing: 10
                ChatStyleAnimatedButton { width: 110; text: "Chat" }
                ChatStyleAnimatedButton { width: 110; text: "Highlighted"; highlighted: true }
                AnimatedButton { width: 110; height: 48; text: "Disabled"; isEnabled: false }
            }
            CustomTextFormField { anchors.horizontalCenter: parent.horizontalCenter; width: parent.width - 32; hintText: "Nickname" }
            LineSeparator {}
            DeviceRow { anchors.horizontalCenter: parent.horizontalCenter; width: parent.width - 32; tapAction: function() {}
                content: ({ icon: "computer", title: "Work laptop", subtitle: "This device : 10.8.0.2", trailing: "exitCapable", amber: true, arrow: true }) }
            DeviceRow { anchors.horizontalCenter: parent.horizontalCenter; width: parent.width - 32
                content: ({ icon: "vpn_lock", title: "Germany - DE", subtitle: "Exit IP : 203.0.113.7", trailing: "flag", flagIsoCode: "DE", arrow: false }) }
            DeviceRow { anchors.horizontalCenter: parent.horizontalCenter; width: parent.width - 32; tapAction: function() {}
                content: ({ icon: "smartphone", title: "Phone", subtitle: "10.8.0.5", trailing: "usingExitNode", arrow: true }) }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter; width: 120; height: 26; radius: 13; color: AppColors.teal
                Text { anchors.centerIn: parent; text: "Home network"; color: "white"; font.pixelSize: 12 }
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: Elements.getString("add_device"); color: AppColors.text }
            // The debug form, until the settings screen's log entry opens it.
            ZarvoButton { objectName: "devConnectEditButton"; anchors.horizontalCenter: parent.horizontalCenter; text: "DevConnectEdit"; isPrimary: false
                          pressAction: function() { gallery.StackView.view.push(Qt.resolvedUrl("../onboarding/DevConnectEdit.qml")) } }
            ZarvoButton { anchors.horizontalCenter: parent.horizontalCenter; text: "Bottom sheet"; isPrimary: false
                          pressAction: gallery.showSheet }
        }
    }
    // The bottom sheet as the display-name sheet uses it; "--gallery-sheet" opens it at once.
    function showSheet() {
        Elements.showBottomSheet({ title: Elements.getString("edit_display_name"),
                                   message: Elements.getString("enter_a_new_display_name_for_this_network"),
                                   text: "Home network", hint: "Home network", buttonText: "Save",
                                   requiredMessage: Elements.getString("display_name_is_required") },
                                 function(text) { Elements.showSnackBar("Saved: " + text) })
    }
    Component.onCompleted: {
        Elements.showSnackBar("Snack bar shown by the gallery")
        Elements.showCircularSnackBar("Toast shown by the gallery")
        if (Qt.application.arguments.indexOf("--gallery-sheet") >= 0)
            showSheet()
    }
}
