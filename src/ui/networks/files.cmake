# The networks page.
list(APPEND ZARVO_UI_CPP
  networks/hublistmodel.h networks/hublistmodel.cpp
  networks/networkspageviewmodel.h networks/networkspageviewmodel.cpp)
list(APPEND ZARVO_UI_QML
  qml/networks/ZarvoNetworksPage.qml
  qml/networks/ActionTile.qml)
list(APPEND ZARVO_UI_CPP networks/networksscenes.cpp)
