#pragma once
// Shared by the pairing tests: the onboarding world (devbackend over HTTPS, in-memory stores, the
// fake tunnel plug-in, the virtual clock), a device with its handshake made, scripted answers, the
// notifications posted, and stepping the clock tick by tick while every request completes.
#include "support/requirements.h"
#include "ui/onboarding/onboardingtestsupport.h"

#include "app/bus/notificationcenter.h"
#include "ui/onboarding/onboardingviewmodel.h"

#include <QProcess>

namespace zarvo::testing {

struct PairingWorld : OnboardingWorld {
    DevBackend &server;
    QObject observer;
    int networkChanges = 0;

    explicit PairingWorld(DevBackend &backend) : server(backend)
    {
        NotificationCenter::shared().subscribe(Notifications::currentNetworkWasChangedNotification, &observer,
                                               [this](const QVariant &) { ++networkChanges; });
    }
    // The device's account, key material and handshake, and a clean backend script.
    bool ready()
    {
        QString error;
        if (!server.installSettings(&error))
            return false;
        server.admin("DELETE", QStringLiteral("/admin/answers"), {});
        server.clearFaults();
        return runTask(resetDeviceIdentity(), clock.get(), 60000).value_or(false);
    }
    // Real events until no request is in flight (and the posted events after it).
    void settle(int realLimitMs = 20000)
    {
        QDeadlineTimer deadline(realLimitMs);
        int quiet = 0;
        while (quiet < 3 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            quiet = ApiCaller::shared().requestsInFlight() == 0 ? quiet + 1 : 0;
        }
    }
    // One second on the clock, then every request it started completes.
    void second()
    {
        clock->advance(1000);
        settle();
    }
    // The clock in 100 ms steps until `done` (at most `limitMs` of clock time).
    bool until(const std::function<bool()> &done, qint64 limitMs = 30000)
    {
        for (qint64 passed = 0; !done() && passed < limitMs; passed += 100) {
            clock->advance(100);
            settle();
        }
        return done();
    }
    bool script(const std::string &function, const Json &answer, int count = 1)
    {
        Json body{{"function", function}, {"count", count}, {"answer", answer}};
        return server.admin("POST", QStringLiteral("/admin/answers"), body).has_value();
    }
    bool scriptError(const std::string &function, int count)
    {
        Json body{{"function", function}, {"count", count}, {"error", "busy"}};
        return server.admin("POST", QStringLiteral("/admin/answers"), body).has_value();
    }
};

// A test fixture's devbackend: ZARVO_DATA_DIR in `data`, the server started when it was built.
// Answers whether the server runs; `error` is set when it was built but did not start.
inline bool startBuiltBackend(DevBackend &server, const QTemporaryDir &data, QString *error)
{
    qputenv("ZARVO_DATA_DIR", data.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
        return false;
    if (!server.start(error))
        return false;
    qputenv("ZARVO_SETTINGS", server.settingsFile.toUtf8());
    return true;
}

// The text shown by zbarimg in the picture file, or the empty text.
inline QString decodeQrFile(const QString &path)
{
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

}  // namespace zarvo::testing
