# The main container (placeholder).
list(APPEND ZARVO_UI_QML qml/container/MainContainer.qml)
