#pragma once
// One request to zarvo-tunneld over its UNIX socket: a JSON object per line each way.
#include <QJsonObject>
#include <QString>

#include <chrono>

#include <qcoro/qcorotask.h>

namespace zarvo {

struct TunnelHelperReply {
    enum class Kind {
        answered,     // the helper answered (ok or not)
        refused,      // the helper refused our credentials ("denied")
        unreachable,  // nothing listens on the socket
        broken,       // connected, but no readable answer in time
    };
    Kind kind = Kind::unreachable;
    bool ok = false;
    QString stage;  // the stage the answer carries, if any
    QString error;  // the helper's error text, or ours
};

namespace tunnelhelper {
inline const QString defaultSocket = QStringLiteral("/run/zarvonetworks/tunneld.sock");
// Sends `message` and waits for the answer line (at most `timeout`; answers are at most 64 KiB).
QCoro::Task<TunnelHelperReply> request(QString socketPath, QJsonObject message, std::chrono::milliseconds timeout);
}  // namespace tunnelhelper

}  // namespace zarvo
