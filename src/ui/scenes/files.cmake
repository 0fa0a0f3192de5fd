# Development-only screen states for screenshots (the host's --scene).
list(APPEND ZARVO_UI_CPP scenes/scenes.h scenes/scenes.cpp scenes/kitscenes.cpp)
