#pragma once

#include "ui/kit/devicerow.h"

#include <QString>

namespace zarvo {

// Connects the App's services to each other and to the screens' kit, once, before start-up:
// the deployment settings (ZARVO_SETTINGS), the silent login of start-up step 6, the tunnel
// manager's approver and error report (the kit's dialogs), and the device row's session facts.
// Returns false with a message when the settings cannot be used.
bool installServiceWiring(QString *error);

// The device row's session facts from AppState and the exit-node service.
DeviceRowContext deviceRowContextFromAppState();

}  // namespace zarvo
