import QtQuick
import ZarvoNetworks.App

// A 1-pixel grey line with 16 above and below.
Item {
    width: parent ? parent.width : 0
    height: 33
    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: AppColors.divider }
}
