#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The App's start-up, strictly in order, each step awaited before the next:
//  1 UI bindings, 2 translations, 3 orientation (nothing to do on a desktop), 4 documents
//  directory, 5 key-value box, 6 silent login, 7 the "zarvonetworks_tunnel" handler, 8 the root
//  view. A step that is not set is skipped.
struct StartupSteps {
    std::function<void()> initUiBindings;
    std::function<void()> loadTranslations;
    std::function<void()> restrictOrientation;
    std::function<void()> resolveDocumentsPath;
    std::function<void()> openKeyValueBox;
    std::function<QCoro::Task<void>()> checkAuthentication;
    std::function<void()> registerTunnelChannel;
    std::function<void()> showRootView;
};

QCoro::Task<void> runStartup(StartupSteps steps);

// Hook for the silent login (step 6). Set by the authentication service before the App starts
// (AuthService.checkAuthentication); while it is empty the step does nothing.
std::function<QCoro::Task<void>()> &silentLoginHook();

}  // namespace zarvo
