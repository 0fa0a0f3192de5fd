# Joining a network: the pairing screen and its QR picture.
list(APPEND ZARVO_UI_CPP
  joining/addnetworkqrcodeviewmodel.h joining/addnetworkqrcodeviewmodel.cpp
  joining/qrimage.h joining/qrimage.cpp
  joining/joiningscenes.cpp)
list(APPEND ZARVO_UI_QML qml/joining/AddNetworkQrCodeScreen.qml)
# The Quellan pass screen.
list(APPEND ZARVO_UI_CPP joining/quellanscanviewmodel.h joining/quellanscanviewmodel.cpp joining/quellanscenes.cpp)
list(APPEND ZARVO_UI_QML qml/joining/QuellanScanScreen.qml)
