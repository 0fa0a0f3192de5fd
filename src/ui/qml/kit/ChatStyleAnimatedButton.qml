import QtQuick
import ZarvoNetworks.App

// A dark-blue button 48 high with radius 12; highlighted draws a 3-pixel orange border.
AnimatedButton {
    id: chat
    property bool highlighted: false
    property string iconName
    height: 48
    radius: 12
    gradientColors: [AppColors.chatBlue, AppColors.chatBlue]
    borderColor: highlighted ? "orange" : "transparent"
    borderWidth: highlighted ? 3 : 0
    hasShadow: false
    content: iconName ? iconContent : null
    Component { id: iconContent; AppIcon { icon: chat.iconName; color: "white" } }
}
