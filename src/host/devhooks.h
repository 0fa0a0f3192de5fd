#pragma once

class QQuickWindow;

namespace zarvo {

// Development and measurement aids of the host, off unless their environment variable is set:
//  ZARVO_SCREENSHOT_PLAN="<ms>:<file.png>,...,<ms>:quit" saves the window's picture at the given
//    times after start-up and quits at "quit" (scripts/screenshots);
//  "--scene <screen>-<state>" (the App opens that scene): once the App reports the state reached,
//    the window's picture is saved to ZARVO_SCENE_PICTURE (when set), "scene-reached <name>" is
//    printed and the host ends with 0; a scene that fails or is not reached within
//    ZARVO_SCENE_TIMEOUT_MS (default 60000) ends it with 3 and the reason on standard error;
//  ZARVO_REPORT_FIRST_FRAME=1 prints "first-frame-epoch-ms <n>" when the first frame is shown
//    (bench/host/startup).
void installDevHooks(QQuickWindow *window);

}  // namespace zarvo
