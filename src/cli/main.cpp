// zarvo: the headless front end. See cli.h for the command table.
#include "app/api/apicaller.h"
#include "cli/cli.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <optional>

namespace {

QCoro::Task<void> runAndQuit(QStringList arguments)
{
    const int code = co_await zarvo::cli::runCli(std::move(arguments));
    QCoreApplication::exit(code);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Standard error carries only the command's one-line reason.
    QLoggingCategory::setFilterRules(QStringLiteral("zarvo.*.debug=false\nzarvo.*.info=false"));
    QCoreApplication::setOrganizationName(QStringLiteral("ZarvoNetworks"));
    QCoreApplication::setApplicationName(QStringLiteral("zarvo"));
    std::optional<QCoro::Task<void>> running;
    QTimer::singleShot(0, &app, [&running]() { running.emplace(runAndQuit(QCoreApplication::arguments().mid(1))); });
    const int code = app.exec();
    running.reset();
    // The network objects go before the application object: their TLS state depends on it.
    zarvo::ApiCaller::shared().resetNetwork();
    return code;
}
