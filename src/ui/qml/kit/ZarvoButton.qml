import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// The standard button: 50 high, window width minus 32, radius 40, white 14-point text.
// Primary: green gradient; secondary: dark blue with a 1-pixel white border. isLoading shows a
// small spinner and makes the press do nothing.
AnimatedButton {
    id: zb
    property bool isPrimary: true
    property bool isLoading: false
    height: 50
    width: (parent ? parent.width : 400) - 32
    radius: 40
    fontSize: 14
    gradientColors: isPrimary ? [AppColors.primaryStart, AppColors.primaryEnd] : [AppColors.secondaryStart, AppColors.secondaryEnd]
    borderColor: isPrimary ? "transparent" : "white"
    borderWidth: isPrimary ? 0 : 1
    content: isLoading ? spinner : null
    Component { id: spinner; Spinner { width: 16; height: 16; running: true; color: "white" } }
    property var pressAction: null
    onPressed: if (!isLoading && pressAction) pressAction()
}
