# Onboarding: the existence check, the first network's creation and the debug form.
list(APPEND ZARVO_UI_CPP
  onboarding/onboardingviewmodel.h onboarding/onboardingviewmodel.cpp
  onboarding/createnetworkviewmodel.h onboarding/createnetworkviewmodel.cpp
  onboarding/devconnecteditmodel.h onboarding/devconnecteditmodel.cpp
  onboarding/onboardingscenes.cpp)
list(APPEND ZARVO_UI_QML
  qml/onboarding/OnboardingScreen.qml
  qml/onboarding/CreateNetworkWelcomeScreen.qml
  qml/onboarding/NetworkCreatedScreen.qml
  qml/onboarding/DevConnectEdit.qml)
# The peer fields are checked with the tunnel helper's own configuration rules.
list(APPEND ZARVO_UI_LIBS zarvo_tunneld_lib)
