# Joining a network (seam: the empty pairing screen until joining is built).
list(APPEND ZARVO_UI_QML qml/joining/AddNetworkQrCodeScreen.qml)
