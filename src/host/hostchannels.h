#pragma once

#include "host/traycontroller.h"
#include "host/windowcontroller.h"

#include <QTextStream>

namespace zarvo {

// Installs the host's ends of "zarvonetworks_tunnel" ("showPopover") and
// "zarvonetworks/status_bar" ("createStatusBarItem"). Other methods get the not-implemented
// answer; once the window controller is gone a call answers nothing and does nothing.
void registerHostChannels(WindowController &window, TrayController &tray, QTextStream &out);
void unregisterHostChannels();

}  // namespace zarvo
