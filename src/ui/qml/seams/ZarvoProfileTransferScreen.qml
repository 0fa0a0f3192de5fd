import QtQuick
import ZarvoNetworks.App

// An empty page until its screen is built.
Rectangle {
    objectName: "ZarvoProfileTransferScreen"
    // Importing a profile from another installation (else exporting this one).
    property bool importMode: false
    color: AppColors.background
}
