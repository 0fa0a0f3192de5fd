import QtQuick
import QtQuick.Controls
import ZarvoNetworks.App

// A back arrow; by default it closes the current page.
Item {
    id: back
    property color color: AppColors.lightBlue
    property var tapAction: null
    width: 44; height: 44
    AppIcon { anchors.centerIn: parent; icon: "arrow_back_ios"; color: back.color; size: 22 }
    SafeTapGestureDetector {
        anchors.fill: parent
        onTap: {
            if (back.tapAction) back.tapAction()
            else {
                let item = back
                while (item && !item.StackView.view) item = item.parent
                if (item && item.StackView.view && item.StackView.view.depth > 1) item.StackView.view.pop()
            }
        }
    }
}
