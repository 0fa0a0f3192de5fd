#pragma once
// The headless front end: a table of commands over the same core and stores as the app.
#include <QString>
#include <QStringList>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvo::cli {

using Json = nlohmann::ordered_json;

// What a command hands back: either a result (text lines and the same as JSON) or a one-line reason.
struct CommandResult {
    bool ok = true;
    QString error;       // one line, when !ok
    QStringList lines;   // human-readable output
    Json json = Json::object();  // also printed for a failure (with --json) when not empty
    // Everything was already given through streamOutput while the command ran: nothing more is
    // printed but a failure's reason (standard error).
    bool streamed = false;

    static CommandResult failure(const QString &why)
    {
        CommandResult r;
        r.ok = false;
        r.error = why;
        return r;
    }
};

struct Command {
    QString name;
    QString summary;
    // Whether the command talks to the backend (it then needs an account and a handshake first).
    bool needsBackend = true;
    std::function<QCoro::Task<CommandResult>(QStringList arguments)> run;
    // Whether the command still runs when the session cannot be prepared (no credential store):
    // the reason is then printed on standard error and sessionPrepared() is false.
    bool runsWithoutSession = false;
};

// Every command, in the order "zarvo --help" lists them.
const std::vector<Command> &commandTable();

// Before a device's first backend call: the silent login, and when no handshake was made yet the
// identity reset (local wipe, key material, handshake). Fails with a reason.
QCoro::Task<CommandResult> prepareSession(bool needsBackend);

// Whether prepareSession succeeded in this run.
bool sessionPrepared();

// Output given while a command runs, at once: with --json the object as one compact line, else the
// text lines (standard output).
void streamOutput(const QStringList &lines, const Json &json);

// Runs the program: parses the arguments, runs the command, prints, returns the exit code.
QCoro::Task<int> runCli(QStringList arguments);

}  // namespace zarvo::cli
