# The main container, the network switch dialog and the leave confirmation; the seams of the
# screens later issues fill in.
list(APPEND ZARVO_UI_CPP
  container/maincontainerviewmodel.h container/maincontainerviewmodel.cpp
  container/networkswitchviewmodel.h container/networkswitchviewmodel.cpp
  container/leaveconfirmviewmodel.h container/leaveconfirmviewmodel.cpp)
list(APPEND ZARVO_UI_QML
  qml/container/MainContainer.qml
  qml/container/ZarvoSwitchWidget.qml
  qml/container/NetworkSwitchDialog.qml
  qml/container/DisplayNameSheet.qml
  qml/container/LeaveConfirmDialog.qml
  qml/seams/ZarvoProfileTransferScreen.qml
  qml/seams/ZarvoVPNScreen.qml
  qml/seams/AvatarZarvoVpnScreen.qml
  qml/seams/SettingsScreen.qml)
