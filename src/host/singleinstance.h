#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace zarvo {

// One running instance per user. The first launch listens on a local socket in the user's
// runtime folder (accessible to the user only); a later launch hands its link, if any, to the
// running instance and exits.
//
// Message: one line of UTF-8, "show" or "link " followed by the link, ended by "\n". Anything
// else, a line longer than maxMessageBytes, or a link that DeepLinkSource would not accept is
// dropped and the connection closed.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };
    static constexpr int maxMessageBytes = 4 + 1 + 2048 * 4 + 1;
    static constexpr int maxPendingConnections = 8;

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/zarvonetworks.socket (Qt's runtime location when the variable is unset).
    static QString defaultSocketPath();
    // The link to hand over from a command line (without the program name): the first argument
    // that is not an option and is an acceptable link; never an option such as "--uninstall-vpn".
    static std::optional<QString> linkFromArguments(const QStringList &arguments);

    // Connects to a running instance (Secondary) or becomes the running instance (Primary),
    // removing a stale socket file first. Failed: neither worked.
    Role start();
    // Secondary: sends the link (or a plain "show"). Returns whether the message was written.
    bool forward(const std::optional<QString> &link, int timeoutMs = 1000);

signals:
    // Primary: a later launch asked to show the window.
    void activationRequested();
    // Primary: a later launch handed over a link (activationRequested follows).
    void linkReceived(const QString &link);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void handleLine(const QByteArray &line);

    QString m_path;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_client = nullptr;
    QHash<QLocalSocket *, QByteArray> m_buffers;
};

}  // namespace zarvo
