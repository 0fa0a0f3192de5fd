#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The answer to a method call on a named channel: a text, nothing, the standard
// "not implemented" answer, or an error with a message.
struct ChannelReply {
    enum class Kind { Value, NotImplemented, Error };
    Kind kind = Kind::Value;
    std::optional<QString> value;   // text or nothing, for Kind::Value
    QString errorMessage;           // for Kind::Error

    static ChannelReply text(const QString &t) { return {Kind::Value, t, {}}; }
    static ChannelReply nothing() { return {Kind::Value, std::nullopt, {}}; }
    static ChannelReply notImplemented() { return {Kind::NotImplemented, std::nullopt, {}}; }
    static ChannelReply error(const QString &message) { return {Kind::Error, std::nullopt, message}; }
    bool isValue() const { return kind == Kind::Value; }
};

// Handles method calls (no arguments) arriving on one channel.
using MethodCallHandler = std::function<QCoro::Task<ChannelReply>(QString method)>;

// The in-process messenger between the host and the App. Channel names are fixed texts
// ("zarvonetworks/system_extension", "zarvonetworks_tunnel", "zarvonetworks/status_bar");
// calls carry no arguments and answer a text or nothing. Lives in the shared platform
// library, so the host and the App module see the same instance without either linking
// the other.
class MethodChannelMessenger : public QObject
{
    Q_OBJECT
public:
    static MethodChannelMessenger &instance();

    // Installs (or, with an empty handler, removes) the handler of a channel.
    void setMethodCallHandler(const QString &channel, MethodCallHandler handler);
    bool hasHandler(const QString &channel) const;

    // Calls a method on a channel. A channel without a handler answers NotImplemented.
    QCoro::Task<ChannelReply> invokeMethod(QString channel, QString method);

private:
    QHash<QString, MethodCallHandler> m_handlers;
};

namespace channels {
inline const QString systemExtension = QStringLiteral("zarvonetworks/system_extension");
inline const QString tunnel = QStringLiteral("zarvonetworks_tunnel");
inline const QString statusBar = QStringLiteral("zarvonetworks/status_bar");
}  // namespace channels

}  // namespace zarvo
