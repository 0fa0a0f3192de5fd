/*
 * Runs one CLI invocation. runCli strips --json wherever it appears, handles help, loads the
 * settings, finds the command by name, prepares the session, runs the command and prints its lines
 * or JSON. prepareSession performs the silent login, an optional identity reset, and the loads of
 * key and network data, and fails when a store read went unanswered. runCli sets g_json and
 * g_sessionPrepared before the command runs, so streamOutput and sessionPrepared answer correctly
 * from within a command.
 */
#include "cli/cli.h"

#include "app/api/authservice.h"
#include "app/networks/identityreset.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"

#include <QJsonDocument>

#include <cstdio>

namespace zarvo::cli {

namespace {

// Writes raw UTF-8 bytes and flushes after each line, so streamed output reaches a pipe at once
// and keeps its order next to standard error.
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

// Both are set only by runCli, after the arguments are parsed and the session is prepared.
bool g_sessionPrepared = false;
bool g_json = false;

}  // namespace

bool sessionPrepared() { return g_sessionPrepared; }

void streamOutput(const QStringList &lines, const Json &json)
{
    if (g_json)
        printLine(stdout, QString::fromStdString(json.dump()));
    else
        for (const QString &line : lines)
            printLine(stdout, line);
}

QCoro::Task<CommandResult> prepareSession(bool needsBackend)
{
    // A read the store could not answer stops the start: the items may be there, and acting on
    // a partial picture would create, overwrite or wipe them.
    const FailedReadWatch reads;
    // Builds the message when a store read failed, reusing the watch's own reason.
    const auto storeUnavailable = [&reads] { return QStringLiteral("secure store unavailable: ") + reads.reason(); };
    co_await AuthService::checkAuthentication();
    // Without a user ID, a failed read is reported first, then the store's own unavailability
    // reason, and only then a generic message.
    if (!AppState::userID) {
        if (reads.anyFailed())
            co_return CommandResult::failure(storeUnavailable());
        const QString reason = secureStoreUnavailableReason();
        co_return CommandResult::failure(reason.isEmpty() ? QStringLiteral("cannot create or read the account")
                                                          : QStringLiteral("secure store unavailable: ") + reason);
    }
    if (needsBackend) {
        // A device that never made its handshake starts from a clean identity, as onboarding does.
        const IdentityReset reset = co_await resetIdentityWithoutHandshake();
        if (!reset.ok())
            co_return CommandResult::failure(reset.error);
    }
    // Each load runs even if an earlier one hit a failed read; the single check after them turns
    // any such failure into a failed start.
    co_await getDeviceAESPassword();
    co_await loadNetworkMap();
    co_await getUserNetworkStoredData();
    if (reads.anyFailed())
        co_return CommandResult::failure(storeUnavailable());
    co_return CommandResult{};
}

QCoro::Task<int> runCli(QStringList arguments)
{
    // --json is accepted anywhere, so "zarvo --json status" and "zarvo status --json" behave
    // alike.
    bool json = false;
    QStringList rest;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--json"))
            json = true;
        else
            rest << argument;
    }
    g_json = json;
    // With no arguments, usage goes to standard error with exit code 1. An explicit help request
    // prints it to standard output with exit code 0.
    if (rest.isEmpty() || rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("help")) {
        printLine(rest.isEmpty() ? stderr : stdout, usage());
        co_return rest.isEmpty() ? 1 : 0;
    }

    QString error;
    // A settings failure exits with 2, apart from the 1 used for usage, unknown-command and
    // command failures.
    if (!Settings::load(&error)) {
        printLine(stderr, QStringLiteral("zarvo: ") + oneLine(error));
        co_return 2;
    }

    const QString name = rest.takeFirst();
    const Command *command = nullptr;
    // The loop has no break, so with duplicate names the last row wins.
    for (const auto &candidate : commandTable())
        if (candidate.name == name)
            command = &candidate;
    if (!command) {
        printLine(stderr, QStringLiteral("zarvo: unknown command \"%1\" (see zarvo --help)").arg(name));
        co_return 1;
    }

    CommandResult result = co_await prepareSession(command->needsBackend);
    // Recorded before the command runs, so a command that runs without a session can ask
    // sessionPrepared().
    g_sessionPrepared = result.ok;
    // Only for commands flagged runsWithoutSession is a failed preparation turned into a warning
    // on standard error; all others stop here.
    if (!result.ok && command->runsWithoutSession) {
        printLine(stderr, QStringLiteral("zarvo %1: no session (%2); going on without it").arg(name, oneLine(result.error)));
        result = CommandResult{};
    }
    if (result.ok)
        result = co_await command->run(rest);
    if (!result.ok) {
        // A failure that carries its particulars prints them too, for scripts that read JSON.
        if (json && !result.streamed && !result.json.empty())
            printLine(stdout, QString::fromStdString(result.json.dump(2)));
        printLine(stderr, QStringLiteral("zarvo %1: %2").arg(name, oneLine(result.error)));
        co_return 1;
    }
    // A streamed command has already printed everything, so a success adds nothing.
    if (result.streamed)
        co_return 0;
    if (json)
        printLine(stdout, QString::fromStdString(result.json.dump(2)));
    else
        for (const QString &line : result.lines)
            printLine(stdout, line);
    co_return 0;
}

}  // namespace zarvo::cli
