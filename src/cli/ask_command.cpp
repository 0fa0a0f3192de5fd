// zarvo ask "<question>" [--lang CODE] [--json]: one question to the assistant, answered as the chat
// screen answers it (without its display delays), after the assistant's start.
#include "cli/cli.h"

#include "app/api/apicaller.h"
#include "app/assistant/assistantsession.h"
#include "app/assistant/faqlayers.h"
#include "app/util/translations.h"

#include <QLocale>

#include <optional>

namespace zarvo::cli {

namespace {

const QString kAskUsage = QStringLiteral("usage: zarvo ask \"<question>\" [--lang CODE] [--json]");

}  // namespace

QCoro::Task<CommandResult> ask(QStringList arguments)
{
    std::optional<QString> requestedLanguage;
    QStringList words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--lang")) {
            if (i + 1 >= arguments.size())
                co_return CommandResult::failure(QStringLiteral("--lang needs a language code; ") + kAskUsage);
            requestedLanguage = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--lang="))) {
            requestedLanguage = argument.mid(7);
        } else if (argument.startsWith(QLatin1String("--"))) {
            co_return CommandResult::failure(QStringLiteral("unknown option \"%1\"; ").arg(argument) + kAskUsage);
        } else {
            words << argument;
        }
    }
    const QString question = words.join(QLatin1Char(' ')).trimmed();
    if (question.isEmpty())
        co_return CommandResult::failure(QStringLiteral("no question; ") + kAskUsage);
    if (requestedLanguage && requestedLanguage->trimmed().isEmpty())
        co_return CommandResult::failure(QStringLiteral("--lang needs a language code; ") + kAskUsage);

    // The assistant's closing line and default chips are translations.
    initTranslations();
    const QString language = assistantLanguage(requestedLanguage);
    // The assistant's own texts (closing line, chips) follow the asked language as well.
    if (requestedLanguage)
        QLocale::setDefault(QLocale(language));

    // The assistant's start: the FAQ fetch, waited for at most one request time-out, then the
    // layer derived from the local one when nothing was fetched. Without a session (no credential
    // store) there is no account to fetch with, and the shipped FAQ answers alone.
    co_await startAssistant(ApiCaller::kRequestTimeoutMs, sessionPrepared() ? FaqFetch::fromService : FaqFetch::shippedOnly);
    const std::optional<AssistantReply> reply = co_await answerAssistantMessage(question, language);
    if (!reply)
        co_return CommandResult::failure(QStringLiteral("no question; ") + kAskUsage);

    const QString route = assistantRouteName(reply->route);
    const char *serverLayer = !serverFaqLayer() ? "absent" : serverFaqLayerIsDerived() ? "derived" : "fetched";
    CommandResult r;
    r.json = {{"answer", reply->answer},
              {"language", language.toStdString()},
              {"route", route.toStdString()},
              {"key", reply->route == AssistantRoute::faq ? Json(reply->faqKey) : Json(nullptr)},
              {"intent", reply->route == AssistantRoute::intent ? Json(intentValueName(reply->intent)) : Json(nullptr)},
              {"score", reply->score},
              {"chips", reply->chips},
              {"serverLayer", serverLayer}};
    r.lines << QString::fromStdString(reply->answer);
    co_return r;
}

}  // namespace zarvo::cli
