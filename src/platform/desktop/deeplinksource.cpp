/*
 * Queues acceptable links until takeLinks drains them, emitting linksWaiting after each one kept.
 * The launch link goes to the front, later links to the back.
 */
#include "platform/desktop/deeplinksource.h"

#include <QUrl>

#include <utility>

namespace zarvo {

DeepLinkSource &DeepLinkSource::instance()
{
    static DeepLinkSource source;
    return source;
}

bool DeepLinkSource::isAcceptableLink(const QString &text)
{
    // Length counts UTF-16 code units, as QString::size does.
    if (text.isEmpty() || text.size() > maxLinkLength)
        return false;
    for (const QChar c : text) {
        // Rejects spaces, every C0 control, DEL and any other Cc character; "a b" fails at the
        // space.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    // A relative text without a scheme, such as "page", fails.
    return url.isValid() && !url.scheme().isEmpty();
}

void DeepLinkSource::setInitialLink(const QString &link)
{
    if (!isAcceptableLink(link))
        return;
    m_waiting.insert(m_waiting.begin(), link);
    emit linksWaiting();
}

void DeepLinkSource::pushLink(const QString &link)
{
    if (!isAcceptableLink(link))
        return;
    m_waiting.push_back(link);
    emit linksWaiting();
}

// The queue is left empty, so a second call returns nothing until another link arrives.
std::vector<QString> DeepLinkSource::takeLinks() { return std::exchange(m_waiting, {}); }

}  // namespace zarvo
