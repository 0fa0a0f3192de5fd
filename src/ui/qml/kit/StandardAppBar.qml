import QtQuick

// The title bar of the pairing screen: "Join Zarvo Network" with the given leading button.
StandardCentralizedAppBar {
    title: "Join Zarvo Network"
}
