#pragma once

#include <QObject>
#include <QString>

#include <vector>

namespace zarvo {

// The platform's deep-link service: the link that launched the application and the stream of
// later links. The host feeds it (launch arguments, links forwarded by a second launch); the
// App reads it. Links wait here until the App's shell takes them: a link forwarded while the
// first launch is still starting (its silent login may wait on a keyring prompt) is kept, not
// lost. One instance per process, in the shared platform library.
class DeepLinkSource : public QObject
{
    Q_OBJECT
public:
    static DeepLinkSource &instance();

    // Longest link text accepted; longer texts are dropped.
    static constexpr int maxLinkLength = 2048;

    // True when the text is acceptable as a link: not empty, at most maxLinkLength characters,
    // no control characters or spaces, and a URI with a scheme.
    static bool isAcceptableLink(const QString &text);

    // The launch link (set once by the host, before any forwarded link; unacceptable texts are
    // ignored). It is taken first.
    void setInitialLink(const QString &link);

    // A later link: kept when acceptable, then linksWaiting is emitted.
    void pushLink(const QString &link);

    // The links kept so far, in arrival order with the launch link first; they are taken once.
    std::vector<QString> takeLinks();

signals:
    void linksWaiting();

private:
    std::vector<QString> m_waiting;
};

}  // namespace zarvo
