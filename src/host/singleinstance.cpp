/*
 * Keeps one running host per user session over a local socket. start() first tries to connect as a
 * client; if nobody answers, it becomes the listening server. A secondary instance then calls
 * forward() to send one newline-ended line, "show" or "link <url>". The primary collects each
 * connection's bytes in m_buffers and passes the first line to handleLine, which emits
 * activationRequested and linkReceived. forward() acts only after start() returned Secondary.
 */
#include "host/singleinstance.h"

#include "platform/desktop/deeplinksource.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>

namespace zarvo {

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

// XDG_RUNTIME_DIR comes first, then Qt's runtime location, so every launch by the same user
// computes the same path.
QString SingleInstance::defaultSocketPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(dir).filePath(QStringLiteral("zarvonetworks.socket"));
}

std::optional<QString> SingleInstance::linkFromArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // Options are skipped; the first argument DeepLinkSource accepts is the launch link, and
        // any later ones are ignored.
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        if (DeepLinkSource::isAcceptableLink(argument))
            return argument;
    }
    return std::nullopt;
}

SingleInstance::Role SingleInstance::start()
{
    auto *probe = new QLocalSocket(this);
    probe->connectToServer(m_path);
    // A server answering within 500 ms means another instance runs; the connected socket is kept
    // for forward().
    if (probe->waitForConnected(500)) {
        m_client = probe;
        return Role::Secondary;
    }
    delete probe;

    m_server = new QLocalServer(this);
    // UserAccessOption restricts the socket to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(maxPendingConnections);
    if (!m_server->listen(m_path)) {
        // Nobody answered, so the file is left over from an instance that ended.
        QLocalServer::removeServer(m_path);
        // A second failure reports Failed, and main then runs without single-instance handling.
        if (!m_server->listen(m_path)) {
            delete m_server;
            m_server = nullptr;
            return Role::Failed;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Role::Primary;
}

bool SingleInstance::forward(const std::optional<QString> &link, int timeoutMs)
{
    if (!m_client)
        return false;
    QByteArray message = "show\n";
    // A link DeepLinkSource refuses is not sent; the running instance is only asked to show
    // itself.
    if (link && DeepLinkSource::isAcceptableLink(*link))
        message = "link " + link->toUtf8() + '\n';
    m_client->write(message);
    const bool written = m_client->waitForBytesWritten(timeoutMs);
    // The result reports only whether the bytes were written within timeoutMs, not whether the
    // primary handled them.
    m_client->disconnectFromServer();
    return written;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // m_buffers holds the connections still being read; once it reaches maxPendingConnections,
        // new connections are refused at once, which bounds the memory that many clients can hold.
        if (m_buffers.size() >= maxPendingConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // Data that arrived together with the hang-up is still read.
            onReadyRead(socket);
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void SingleInstance::onReadyRead(QLocalSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    // Reads no more than one byte past maxMessageBytes in total: with 10 bytes already buffered,
    // at most maxMessageBytes - 9 more are read. That extra byte is enough to tell an overlong
    // line.
    it->append(socket->read(maxMessageBytes + 1 - it->size()));
    const qsizetype newline = it->indexOf('\n');
    if (newline < 0 && it->size() <= maxMessageBytes)
        return;  // wait for the rest
    // Only the first line counts; bytes after the newline are dropped, and an overlong message
    // without a newline is discarded with no action.
    const QByteArray line = newline >= 0 ? it->left(newline) : QByteArray();
    m_buffers.erase(it);
    // Dropping this object's connections first stops the disconnected handler from rereading and
    // removing the socket while it is aborted here.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (newline >= 0)
        handleLine(line);
}

void SingleInstance::handleLine(const QByteArray &line)
{
    if (line == "show") {
        emit activationRequested();
        return;
    }
    if (!line.startsWith("link "))
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // A strict UTF-8 decode; malformed bytes, or a link DeepLinkSource refuses, are dropped
    // without a signal.
    const QString link = decoder(line.mid(5));
    if (decoder.hasError() || !DeepLinkSource::isAcceptableLink(link))
        return;
    // A received link also raises the window, after linkReceived has been emitted.
    emit linkReceived(link);
    emit activationRequested();
}

}  // namespace zarvo
