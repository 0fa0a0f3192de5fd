#include "cli/cli.h"

#include "app/api/apicaller.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"

#include <QJsonDocument>

#include <cstdio>

namespace zarvo::cli {

namespace {

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QString usage()
{
    QStringList lines{QStringLiteral("usage: zarvo <command> [--json]"), QString(), QStringLiteral("commands:")};
    for (const auto &command : commandTable())
        lines << QStringLiteral("  %1  %2").arg(command.name, -16).arg(command.summary);
    lines << QString() << QStringLiteral("Settings come from ZARVO_SETTINGS when set; data lives in ZARVO_DATA_DIR when set.");
    return lines.join(QLatin1Char('\n'));
}

// The one-line form of a reason.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

bool g_sessionPrepared = false;

}  // namespace

bool sessionPrepared() { return g_sessionPrepared; }

QCoro::Task<CommandResult> prepareSession(bool needsBackend)
{
    co_await AuthService::checkAuthentication();
    if (!AppState::userID) {
        const QString reason = secureStoreUnavailableReason();
        co_return CommandResult::failure(reason.isEmpty() ? QStringLiteral("cannot create or read the account")
                                                          : QStringLiteral("secure store unavailable: ") + reason);
    }
    bool handShakeStored = true;
    if (needsBackend) {
        const std::optional<QString> stored = co_await getFromSecureStore(storekeys::handShakeMadeKey);
        handShakeStored = stored.has_value();
    }
    if (!handShakeStored) {
        // A device that never made its handshake starts from a clean identity, as onboarding does.
        const bool cleaned = co_await cleanStorage();
        if (!cleaned)
            co_return CommandResult::failure(QStringLiteral("cannot reset the local identity"));
        // The wipe clears the session; the stored credentials survive and give the same account.
        co_await AuthService::checkAuthentication();
        const bool keysCreated = co_await generateAndSaveUserKeys();
        if (!keysCreated)
            co_return CommandResult::failure(QStringLiteral("cannot create the device keys"));
        const bool handShakeMade = co_await ApiCaller::shared().processHandShake();
        if (!handShakeMade)
            co_return CommandResult::failure(QStringLiteral("the handshake with the backend failed"));
    }
    co_await getDeviceAESPassword();
    co_await loadNetworkMap();
    co_await getUserNetworkStoredData();
    co_return CommandResult{};
}

QCoro::Task<int> runCli(QStringList arguments)
{
    bool json = false;
    QStringList rest;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--json"))
            json = true;
        else
            rest << argument;
    }
    if (rest.isEmpty() || rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("help")) {
        printLine(rest.isEmpty() ? stderr : stdout, usage());
        co_return rest.isEmpty() ? 1 : 0;
    }

    QString error;
    if (!Settings::load(&error)) {
        printLine(stderr, QStringLiteral("zarvo: ") + oneLine(error));
        co_return 2;
    }

    const QString name = rest.takeFirst();
    const Command *command = nullptr;
    for (const auto &candidate : commandTable())
        if (candidate.name == name)
            command = &candidate;
    if (!command) {
        printLine(stderr, QStringLiteral("zarvo: unknown command \"%1\" (see zarvo --help)").arg(name));
        co_return 1;
    }

    CommandResult result = co_await prepareSession(command->needsBackend);
    g_sessionPrepared = result.ok;
    if (!result.ok && command->runsWithoutSession) {
        printLine(stderr, QStringLiteral("zarvo %1: no session (%2); going on without it").arg(name, oneLine(result.error)));
        result = CommandResult{};
    }
    if (result.ok)
        result = co_await command->run(rest);
    if (!result.ok) {
        // A failure that carries its particulars prints them too, for scripts that read JSON.
        if (json && !result.json.empty())
            printLine(stdout, QString::fromStdString(result.json.dump(2)));
        printLine(stderr, QStringLiteral("zarvo %1: %2").arg(name, oneLine(result.error)));
        co_return 1;
    }
    if (json)
        printLine(stdout, QString::fromStdString(result.json.dump(2)));
    else
        for (const QString &line : result.lines)
            printLine(stdout, line);
    co_return 0;
}

}  // namespace zarvo::cli
