/*
 * Implements the scriptable plug-in. Each request is counted or appended to its record and answers
 * the matching scripted PluginResult, copied from its field. A successful start or stop moves
 * currentStage to stageAfterStart or stageAfterStop. stage() hands out scriptedStages front first
 * and falls back to currentStage. reportStage lets a test push a stage the way the data plane
 * would.
 */
#include "app/tunnel/fake/faketunnelplugin.h"

namespace zarvo {

void FakeTunnelPlugin::reportStage(const QString &code, const QString &detail)
{
    currentStage = code;
    emit stageChanged(code, detail);
}

void FakeTunnelPlugin::moveTo(const std::optional<QString> &stage, const QString &detail)
{
    // An unset target stage leaves currentStage as it is, so a test can keep the stage unchanged
    // after a start or stop.
    if (!stage)
        return;
    if (emitOnChange)
        reportStage(*stage, detail);
    else
        currentStage = stage;
}

QCoro::Task<PluginResult> FakeTunnelPlugin::initialize(QString localizedDescription, QString serviceName)
{
    initializeCalls.emplace_back(localizedDescription, serviceName);
    // Return copies: returning a member by name would move out of it.
    const PluginResult result = initializeResult;
    co_return result;
}

QCoro::Task<PluginResult> FakeTunnelPlugin::start(QString serverAddress, QString configText,
                                                  QString providerBundleIdentifier)
{
    startCalls.push_back({serverAddress, configText, providerBundleIdentifier});
    const PluginResult result = startResult;
    // A failed start leaves the stage untouched.
    if (result.ok)
        moveTo(stageAfterStart, detailAfterStart);
    co_return result;
}

QCoro::Task<PluginResult> FakeTunnelPlugin::stop()
{
    ++stopCount;
    const PluginResult result = stopResult;
    if (result.ok)
        moveTo(stageAfterStop);
    co_return result;
}

QCoro::Task<std::optional<QString>> FakeTunnelPlugin::stage()
{
    ++stageQueries;
    // Each scripted answer is used once. With {connecting, connected} queued, the first two polls
    // answer those and every later poll answers currentStage.
    if (!scriptedStages.empty()) {
        std::optional<QString> next = scriptedStages.front();
        scriptedStages.pop_front();
        co_return next;
    }
    const std::optional<QString> answer = currentStage;
    co_return answer;
}

}  // namespace zarvo
