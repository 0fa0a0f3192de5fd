import QtQuick
import ZarvoNetworks.App

// The pass-code join screen (its content is built with joining networks).
Rectangle {
    objectName: "quellanScanScreen"
    property string passCode
    color: AppColors.background
}
