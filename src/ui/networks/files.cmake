# The networks page.
list(APPEND ZARVO_UI_CPP
  networks/hublistmodel.h networks/hublistmodel.cpp
  networks/networkspageviewmodel.h networks/networkspageviewmodel.cpp
  networks/deviceactionsviewmodel.cpp)
list(APPEND ZARVO_UI_QML
  qml/networks/ZarvoNetworksPage.qml
  qml/networks/ActionTile.qml
  qml/networks/OptionsSheet.qml)
list(APPEND ZARVO_UI_CPP networks/networksscenes.cpp networks/networksscenesupport.h networks/networksscenesupport.cpp
  networks/deviceactionsscenes.cpp)
