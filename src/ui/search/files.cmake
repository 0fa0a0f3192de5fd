# The device search.
list(APPEND ZARVO_UI_CPP
  search/devicerowsmodel.h search/devicerowsmodel.cpp
  search/searchdevicesviewmodel.h search/searchdevicesviewmodel.cpp
  search/searchscenes.cpp)
list(APPEND ZARVO_UI_QML
  qml/search/SearchDevicesScreen.qml
  qml/search/DeviceOptionsSheet.qml)
