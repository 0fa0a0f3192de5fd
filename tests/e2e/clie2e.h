#pragma once
// Shared by the CLI's end-to-end tests: a devbackend over HTTPS and runs of `zarvo` whose secrets
// stay in one scratch folder (the file store, with no session bus), so runs never share state
// with the user's.
#include "app/api/apitestsupport.h"
#include "support/clirunner.h"

#include <QTemporaryDir>
#include <QTest>

namespace zarvo::testing {

class CliE2e
{
protected:
    DevBackend m_server;
    QTemporaryDir m_home;
    QString m_settings;

    CliRun zarvo(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        QProcessEnvironment env = cliEnvironment(m_home, m_settings);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return runCli(arguments, env, 60000, input);
    }
    // The run's JSON answer; a failed run fails the test.
    Json json(const QStringList &arguments)
    {
        const CliRun run = zarvo(arguments + QStringList{QStringLiteral("--json")});
        [&] { QVERIFY2(run.exitCode == 0, run.err.constData()); }();
        return run.json();
    }
    // From initTestCase: skips without the built tools, else starts the server.
    void startCliServer()
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_CLI") || qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            QSKIP("zarvo or zarvo-devbackend was not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_settings = fileStoreSettings(m_server.settingsFile, m_home);
        QVERIFY(!m_settings.isEmpty());
    }
};

}  // namespace zarvo::testing
