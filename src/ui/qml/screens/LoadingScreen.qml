import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The splash: the small mark on white, at 1.5 s a 300 ms switch to the full logo fading in over
// 800 ms, at 3.5 s replaced by the onboarding screen.
Rectangle {
    id: splash
    objectName: "loadingScreen"
    readonly property bool isSplash: true
    readonly property alias fullLogoShown: model.fullLogoShown
    color: "white"

    SplashViewModel {
        id: model
        onHandOver: {
            if (splash.StackView.view && splash.StackView.status === StackView.Active)
                splash.StackView.view.replace(onboardingComponent)
        }
    }
    Component { id: onboardingComponent; OnboardingScreen { showRemovedNotice: false } }
    Component.onCompleted: model.start()
    Component.onDestruction: model.stop()

    Image {
        id: mark
        objectName: "splashMark"
        anchors.centerIn: parent
        width: 120
        fillMode: Image.PreserveAspectFit
        source: "qrc:/assets/images/splash/splash_mark.png"
        opacity: model.fullLogoShown ? 0 : 1
        scale: model.fullLogoShown ? 0.8 : 1
        Behavior on opacity { NumberAnimation { duration: model.switchMs } }
        Behavior on scale { NumberAnimation { duration: model.switchMs } }
    }
    Image {
        id: logo
        objectName: "splashLogo"
        anchors.centerIn: parent
        width: 220
        fillMode: Image.PreserveAspectFit
        source: "qrc:/assets/images/splash/plenwick_logo.png"
        visible: model.fullLogoShown
        opacity: 0
        states: State { when: model.fullLogoShown; PropertyChanges { target: logo; opacity: 1 } }
        transitions: Transition { NumberAnimation { property: "opacity"; duration: model.fadeMs } }
    }
}
