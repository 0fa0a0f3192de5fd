#include "app/networks/addcode.h"

#include <QList>

namespace zarvo {

namespace {

QString refusal() { return QStringLiteral("This code does not seem to belong to Zarvo Networks."); }

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

}  // namespace

AddCodeDecision processAddCode(const QString &text, bool isUser)
{
    AddCodeDecision decision;
    decision.isUser = isUser;
    if (text.isEmpty()) {
        decision.outcome = AddCodeOutcome::empty;
        decision.message = QStringLiteral("Code is empty");
        return decision;
    }
    if (text.size() <= kMaxAddLinkLength && text.startsWith(QStringView(kAddLinkScheme))) {
        // Takes the text after the last '/'. A text ending in '/' gives an empty segment and is
        // refused.
        const QString segment = text.section(QLatin1Char('/'), -1);
        if (segment.toUcs4().size() >= kMinCodeLength) {
            decision.outcome = AddCodeOutcome::nickname;
            decision.code = segment;
            return decision;
        }
    }
    decision.outcome = AddCodeOutcome::refused;
    decision.message = refusal();
    return decision;
}

bool linkAddsUser(const QString &link) { return link.contains(QStringLiteral("/user/add/")); }

QString typedCodeLink(const QString &typed) { return QStringView(kTypedCodePrefix).toString() + typed; }

QString maskAddCode(const QString &input)
{
    QString out;
    int letters = 0;
    for (const QChar c : input) {
        // Example: "ab cd-12345678x" gives "abcd-1234-5678". The space and the typed dash are
        // dropped, and the x comes after the twelfth letter, so the loop stops before it.
        if (letters == kTypedCodeLetters)
            break;
        if (!isAsciiLetterOrDigit(c))
            continue;
        if (letters == 4 || letters == 8)
            out += QLatin1Char('-');
        out += c;
        ++letters;
    }
    return out;
}

}  // namespace zarvo
