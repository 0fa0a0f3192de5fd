# The hub selection.
list(APPEND ZARVO_UI_CPP
  groups/groupselectionviewmodel.h groups/groupselectionviewmodel.cpp)
list(APPEND ZARVO_UI_QML
  qml/groups/GroupSelectionScreen.qml)
list(APPEND ZARVO_UI_CPP groups/groupscenes.cpp)
