#pragma once
// A scriptable tunnel plug-in for tests and demonstrations: it records every request and answers
// from a script instead of a data plane.
#include "app/tunnel/tunnelplugin.h"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace zarvo {

class FakeTunnelPlugin final : public TunnelPlugin
{
    Q_OBJECT
public:
    struct StartCall {
        QString serverAddress;
        QString configText;
        QString providerBundleIdentifier;
    };

    // ---- script ----
    // Answers of the next requests (default success).
    PluginResult initializeResult;
    PluginResult startResult;
    PluginResult stopResult;
    // Answers of stage(), taken front first; when empty, `currentStage` is answered.
    std::deque<std::optional<QString>> scriptedStages;
    std::optional<QString> currentStage = tunnelstage::disconnected;
    // The stage set after a successful start or stop (nothing: unchanged). When
    // `emitOnChange` is set, the change is also reported through stageChanged.
    std::optional<QString> stageAfterStart = tunnelstage::connected;
    std::optional<QString> stageAfterStop = tunnelstage::disconnected;
    bool emitOnChange = false;
    // The data plane's reason reported with the stage after a start (a refusal's text).
    QString detailAfterStart;

    // ---- record ----
    int registerCount = 0;
    std::vector<std::pair<QString, QString>> initializeCalls;
    std::vector<StartCall> startCalls;
    int stopCount = 0;
    int stageQueries = 0;

    // Reports a stage as the data plane would (sets currentStage and emits stageChanged).
    void reportStage(const QString &code, const QString &detail = QString());

    void registerPlugin() override { ++registerCount; }
    QCoro::Task<PluginResult> initialize(QString localizedDescription, QString serviceName) override;
    QCoro::Task<PluginResult> start(QString serverAddress, QString configText,
                                    QString providerBundleIdentifier) override;
    QCoro::Task<PluginResult> stop() override;
    QCoro::Task<std::optional<QString>> stage() override;

private:
    void moveTo(const std::optional<QString> &stage, const QString &detail = QString());
};

}  // namespace zarvo
