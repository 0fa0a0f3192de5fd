#pragma once
// Runs the `zarvo` command-line tool (its path in ZARVO_CLI) as a child process whose home, XDG
// folders and data folder all lie inside a scratch folder, so no run touches the user's files.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace zarvo::testing {

struct CliRun {
    int exitCode = -1;  // -1 when the tool crashed or did not finish in time
    QByteArray out;
    QByteArray err;
    // Standard output as JSON; null when it is not JSON.
    nlohmann::ordered_json json() const
    {
        auto j = nlohmann::ordered_json::parse(out.toStdString(), nullptr, false);
        return j.is_discarded() ? nlohmann::ordered_json() : j;
    }
};

// The system environment with the settings file and every per-user folder moved into `home`.
inline QProcessEnvironment cliEnvironment(const QTemporaryDir &home, const QString &settingsFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZARVO_SETTINGS"), settingsFile);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("ZARVO_DATA_DIR"), home.filePath(QStringLiteral("zarvo")));
    return env;
}

// A copy of the devbackend's client settings `sourceFile` in `home`, with the file secret store
// allowed (runs without a session bus then keep their secrets in their own scratch folder), and
// `settings` set to it. Its path; empty when either file cannot be used.
inline QString fileStoreSettings(const QString &sourceFile, const QTemporaryDir &home, nlohmann::ordered_json *settings = nullptr)
{
    QFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    auto parsed = nlohmann::ordered_json::parse(source.readAll().toStdString(), nullptr, false);
    if (!parsed.is_object())
        return {};
    parsed["allowFileSecretStore"] = true;
    const QString path = home.filePath(QStringLiteral("settings.json"));
    QFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(QByteArray::fromStdString(parsed.dump())) < 0)
        return {};
    if (settings)
        *settings = parsed;
    return path;
}

// Runs the tool to its end with `input` on its standard input (closed after it); a run that takes
// longer than `timeoutMs` is killed. A `wrapper` (a program and its arguments, such as
// "ip netns exec NS") runs the tool through it.
inline CliRun runCli(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs,
                     const QByteArray &input = QByteArray(), const QStringList &wrapper = QStringList())
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (wrapper.isEmpty())
        process.start(qEnvironmentVariable("ZARVO_CLI"), arguments);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{qEnvironmentVariable("ZARVO_CLI")} + arguments);
    process.write(input);
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace zarvo::testing
