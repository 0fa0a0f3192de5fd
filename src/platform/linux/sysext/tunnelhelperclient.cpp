/*
 * Sends one JSON object as a compact line to the helper's local socket and reads one newline-ended
 * JSON line back. Each request opens its own connection and aborts it after reading. The result is
 * sorted into four kinds: unreachable (no connection), broken (no line or an unreadable one),
 * refused (ok false with stage "denied"), or answered.
 */
#include "platform/linux/sysext/tunnelhelperclient.h"

#include <QJsonDocument>
#include <QLocalSocket>

#include <qcoro/qcorolocalsocket.h>

#include <memory>

namespace zarvo::tunnelhelper {

namespace {
// Reading stops once more than 64 KiB has arrived without a newline.
constexpr qsizetype kMaxReplyBytes = 64 * 1024;
}

QCoro::Task<TunnelHelperReply> request(QString socketPath, QJsonObject message, std::chrono::milliseconds timeout)
{
    TunnelHelperReply reply;
    auto socket = std::make_unique<QLocalSocket>();
    // A missing or dead socket fails inside connectToServer(); only a pending connection is
    // waited for (QCoro's connectToServer would wait out its time-out for either).
    socket->connectToServer(socketPath, QIODevice::ReadWrite);
    // connectToServer() can connect or fail at once. Only a connection still in progress is
    // awaited, for up to 3 s.
    bool connected = socket->state() == QLocalSocket::ConnectedState;
    if (!connected && socket->state() != QLocalSocket::UnconnectedState)
        connected = co_await qCoro(*socket).waitForConnected(std::chrono::milliseconds(3000));
    if (!connected) {
        reply.kind = TunnelHelperReply::Kind::unreachable;
        reply.error = QString::fromLatin1("the tunnel helper is not running (%1)").arg(socketPath);
        co_return reply;
    }
    socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();

    QByteArray buffer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each wait is given only the time left before the deadline. With a 5 s timeout and 2 s
    // already spent, it waits at most 3 s.
    while (!buffer.contains('\n') && buffer.size() <= kMaxReplyBytes) {
        buffer += socket->readAll();
        if (buffer.contains('\n'))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || socket->state() != QLocalSocket::ConnectedState)
            break;
        co_await qCoro(*socket).waitForReadyRead(left);
    }
    // A last read picks up data that arrived together with a disconnect or the deadline.
    buffer += socket->readAll();
    socket->abort();
    const qsizetype nl = buffer.indexOf('\n');
    reply.kind = TunnelHelperReply::Kind::broken;
    // A line longer than 64 KiB counts as no answer.
    if (nl < 0 || nl > kMaxReplyBytes) {
        reply.error = QString::fromLatin1("no answer from the tunnel helper");
        co_return reply;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(nl));
    const QJsonObject obj = doc.object();
    // The line must be an object with a boolean "ok". A missing "stage" or "error" reads as an
    // empty string.
    if (!doc.isObject() || !obj.value(QLatin1String("ok")).isBool()) {
        reply.error = QString::fromLatin1("unreadable answer from the tunnel helper");
        co_return reply;
    }
    reply.ok = obj.value(QLatin1String("ok")).toBool();
    reply.stage = obj.value(QLatin1String("stage")).toString();
    reply.error = obj.value(QLatin1String("error")).toString();
    reply.kind = (!reply.ok && reply.stage == QLatin1String("denied")) ? TunnelHelperReply::Kind::refused
                                                                       : TunnelHelperReply::Kind::answered;
    co_return reply;
}

}  // namespace zarvo::tunnelhelper
