#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace zarvo {

// The platform's deep-link service: the link that launched the application and the stream of
// later links. The host feeds it (launch arguments, links forwarded by a second launch); the
// App reads it. One instance per process, in the shared platform library.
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

    // The launch link (set once by the host; unacceptable texts are ignored).
    void setInitialLink(const QString &link);
    std::optional<QString> initialLink() const { return m_initial; }

    // A later link; emits linkReceived when acceptable.
    void pushLink(const QString &link);

signals:
    void linkReceived(const QString &link);

private:
    std::optional<QString> m_initial;
};

}  // namespace zarvo
