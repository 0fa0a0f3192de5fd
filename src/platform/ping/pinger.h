#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The first reply of one echo request: a response part and an error part. A probe succeeds
// when the response is present and there is no error.
struct ProbeResult {
    std::optional<QString> response;
    std::optional<QString> error;
    bool succeeded() const { return response.has_value() && !error.has_value(); }
};

// One ICMP echo to a host. Returns nullopt when no probe could be sent at all.
class Pinger
{
public:
    virtual ~Pinger() = default;
    virtual QCoro::Task<std::optional<ProbeResult>> ping(QString host) = 0;

    // The pinger in force (the system ping tool unless a test installed another).
    static Pinger &current();
    // Installs another pinger (tests); nullptr restores the system pinger.
    static void setCurrent(Pinger *pinger);
};

// True for a text that parses as an IPv4/IPv6 address or a DNS host name (labels of letters,
// digits and hyphens, not starting with "-"). Anything else is never handed to a command.
bool isValidPingHost(const QString &host);

// The system ping tool (iputils): "ping -n -W 2 -i 1 -t 255 -c 1 <host>", run with an
// argument vector and a process time-out, since "-W" does not cover the name look-up.
class SystemPinger final : public Pinger
{
public:
    static QStringList arguments(const QString &host);
    QCoro::Task<std::optional<ProbeResult>> ping(QString host) override;
    // The process is killed after this many milliseconds (on the time seam of the caller).
    static constexpr int kProcessTimeoutMs = 5000;
};

}  // namespace zarvo
