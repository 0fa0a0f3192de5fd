#pragma once

class QQuickWindow;

namespace zarvo {

// Development and measurement aids of the host, off unless their environment variable is set:
//  ZARVO_SCREENSHOT_PLAN="<ms>:<file.png>,...,<ms>:quit" saves the window's picture at the given
//    times after start-up and quits at "quit" (scripts/screenshots);
//  ZARVO_REPORT_FIRST_FRAME=1 prints "first-frame-epoch-ms <n>" when the first frame is shown
//    (bench/host/startup).
void installDevHooks(QQuickWindow *window);

}  // namespace zarvo
