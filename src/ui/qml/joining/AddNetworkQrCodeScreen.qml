import QtQuick
import ZarvoNetworks.App

// Joining an existing network (the pairing code and QR code screen). Until joining is built this
// screen is empty: complete() reports a successful join, as the real screen will.
Rectangle {
    id: screen
    objectName: "addNetworkQrCodeScreen"
    signal joined()
    signal cancelled()
    function complete() { screen.joined() }
    color: AppColors.background
    StandardAppBar { leading: BackButtonWithIcon { tapAction: function() { screen.cancelled() } } }
}
