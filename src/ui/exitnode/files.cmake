# The exit-node picker.
list(APPEND ZARVO_UI_CPP
  exitnode/exitnodeviewmodel.h exitnode/exitnodeviewmodel.cpp)
list(APPEND ZARVO_UI_QML
  qml/exitnode/ExitNodeScreen.qml)
list(APPEND ZARVO_UI_CPP exitnode/exitnodescenes.cpp)
