#pragma once
// The assistant's start and the handling of one message, without any screen: what the chat screen
// and the command line share.
#include "core/assistant/assistant_message.h"

#include <QString>
#include <QtGlobal>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// Whether the assistant's start asks the service for its FAQ. Without an account (no reachable
// credential store) there is nothing to ask with: the shipped FAQ answers alone.
enum class FaqFetch { fromService, shippedOnly };

// Starts the assistant: starts the FAQ fetch (preloadServerRules), waits up to `fetchWaitMs` on the
// time source for it to finish (0: not at all, as the chat screen does), then derives the server
// layer from the local one unless a server layer is present by then. A fetched configuration with
// entries that arrives later still replaces the derived layer. With `FaqFetch::shippedOnly` no
// fetch is started and the layers come from the shipped asset alone. The layers are built on a
// worker thread (deriveServerFaqLayerOffThread): the UI thread is never blocked by the build.
QCoro::Task<void> startAssistant(qint64 fetchWaitMs = 0, FaqFetch fetch = FaqFetch::fromService);

// The user's language: `requested` when given and not empty, else the language part of the
// platform locale name, else (no locale name, or the C / POSIX locale) "en".
QString assistantLanguage(const std::optional<QString> &requested = std::nullopt);

// The translation lookup (getString) in the form the assistant's core takes.
AssistantTranslate assistantTranslate();

// Handles one message over the layers as they are when it starts: the FAQ route when the router
// scores at least 0.6, else the intent route (which first re-reads the box cache); the chips, the
// default chips when none are found. nullopt for a message that is empty after trimming. Any
// failure gives the fallback answer with the default chips.
QCoro::Task<std::optional<AssistantReply>> answerAssistantMessage(QString message, QString language);

// "faq", "intent" or "fallback".
QString assistantRouteName(AssistantRoute route);

}  // namespace zarvo
