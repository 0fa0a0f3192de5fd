# Joining a network (seam: the empty pairing screen until joining is built).
list(APPEND ZARVO_UI_QML qml/joining/AddNetworkQrCodeScreen.qml)
# The Quellan pass screen.
list(APPEND ZARVO_UI_CPP joining/quellanscanviewmodel.h joining/quellanscanviewmodel.cpp joining/quellanscenes.cpp)
list(APPEND ZARVO_UI_QML qml/joining/QuellanScanScreen.qml)
