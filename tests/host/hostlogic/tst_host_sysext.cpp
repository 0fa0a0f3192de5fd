// The system-extension channel with the Linux manager the build installs, the factory, and the
// weak hold.
#include "platform/channels/methodchannel.h"
#include "platform/linux/sysext/linuxsystemextensionmanager.h"
#include "platform/sysext/systemextensionmanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo;

namespace {
// Blocks until the channel answers; whichever manager last registered with the messenger handles
// the call.
ChannelReply call(const QString &method)
{
    return QCoro::waitFor(MethodChannelMessenger::instance().invokeMethod(channels::systemExtension, method));
}

// Gives fixed answers and counts openSettings calls, so the passthrough test can tell its replies
// from the Linux manager's.
struct ScriptedManager final : SystemExtensionManager {
    int settingsOpened = 0;
    QCoro::Task<QString> status() override { co_return sysext::needsApproval; }
    // Reaches the channel as "failed: denied", as the passthrough test checks.
    QCoro::Task<QString> activate() override { co_return sysext::failed(QStringLiteral("denied")); }
    QCoro::Task<QString> uninstall() override { co_return sysext::deactivated; }
    QCoro::Task<void> openSettings() override
    {
        ++settingsOpened;
        co_return;
    }
};
}  // namespace

class TstSysext : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The Linux manager in a scratch folder: no helper listens on its socket, the unit file exists
    // only when `embedded`, systemctl always fails and no help page is ever opened.
    LinuxSystemExtensionOptions scratchOptions(bool embedded) const
    {
        LinuxSystemExtensionOptions options;
        options.socketPath = m_dir.filePath(QStringLiteral("none.sock"));
        // `embedded` is modelled only by which file is listed: the one initTestCase creates, or
        // one never created.
        options.unitFiles = {m_dir.filePath(embedded ? QStringLiteral("zarvo-tunneld.service") : QStringLiteral("absent.service"))};
        // /bin/false exits non-zero, so every systemctl start or stop fails; /bin/true succeeds
        // without opening anything.
        options.systemctl = QStringLiteral("/bin/false");
        options.urlOpener = QStringLiteral("/bin/true");
        options.helpPage = m_dir.filePath(QStringLiteral("absent.html"));
        options.startWaitMs = 0;
        return options;
    }

private slots:
    void initTestCase()
    {
        // What the build installs when the platform library loads.
        auto manager = createSystemExtensionManager();
        // Checked before any test installs options: the factory in place by default yields the
        // Linux manager.
        QVERIFY(qobject_cast<LinuxSystemExtensionManager *>(manager.get()));
        QVERIFY(m_dir.isValid());
        QFile unit(m_dir.filePath(QStringLiteral("zarvo-tunneld.service")));
        QVERIFY(unit.open(QIODevice::WriteOnly));
    }
    // Each test starts with the unit file present; rows that need it absent reinstall their own
    // options.
    void init() { installLinuxSystemExtensionManager(scratchOptions(true)); }
    void cleanup()
    {
        installLinuxSystemExtensionManager();
        // Clearing the handler keeps a manager registered in one test from answering calls in the
        // next.
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, {});
    }

    // The Linux manager's answers through the channel when the helper is not running.
    void linuxManagerAnswers_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("answer");
        // Without the unit file every method answers notEmbedded; with it but no helper on the
        // socket, status is notInstalled, and activate and uninstall report the failed systemctl
        // command with the unit name.
        QTest::newRow("not shipped: status") << false << "status" << "notEmbedded";
        QTest::newRow("not shipped: activate") << false << "activate" << "notEmbedded";
        QTest::newRow("not shipped: uninstall") << false << "uninstall" << "notEmbedded";
        QTest::newRow("shipped, helper down: status") << true << "status" << "notInstalled";
        QTest::newRow("shipped, helper down: activate") << true << "activate"
                                                        << "failed: systemctl start zarvo-tunneld.service failed";
        QTest::newRow("shipped, helper down: uninstall") << true << "uninstall"
                                                         << "failed: systemctl stop zarvo-tunneld.service failed";
    }
    void linuxManagerAnswers()
    {
        QFETCH(bool, embedded);
        QFETCH(QString, method);
        QFETCH(QString, answer);
        installLinuxSystemExtensionManager(scratchOptions(embedded));
        auto manager = createSystemExtensionManager();
        QVERIFY(qobject_cast<LinuxSystemExtensionManager *>(manager.get()));
        manager->registerWith(MethodChannelMessenger::instance());
        const ChannelReply reply = call(method);
        QVERIFY(reply.isValue());
        QCOMPARE(reply.value.value_or(QString()), answer);
    }

    void openSettingsAndUnknown()
    {
        auto manager = createSystemExtensionManager();
        manager->registerWith(MethodChannelMessenger::instance());
        const ChannelReply settings = call(QStringLiteral("openSettings"));
        QVERIFY(settings.isValue());
        // openSettings succeeds with an empty value, while deactivate, not a method of this
        // channel, yields NotImplemented.
        QVERIFY(!settings.value);
        QCOMPARE(call(QStringLiteral("deactivate")).kind, ChannelReply::Kind::NotImplemented);
    }

    void factoryIsUsedAndRepliesPassThrough()
    {
        setSystemExtensionManagerFactory([] { return std::make_unique<ScriptedManager>(); });
        auto manager = createSystemExtensionManager();
        // dynamic_cast confirms the object came from the scripted factory, not the Linux one.
        auto *scripted = dynamic_cast<ScriptedManager *>(manager.get());
        QVERIFY(scripted);
        manager->registerWith(MethodChannelMessenger::instance());
        // Dereferencing assumes the reply carries a value, so a missing value here would not fail
        // cleanly.
        QCOMPARE(*call(QStringLiteral("status")).value, QStringLiteral("needsApproval"));
        QCOMPARE(*call(QStringLiteral("activate")).value, QStringLiteral("failed: denied"));
        QCOMPARE(*call(QStringLiteral("uninstall")).value, QStringLiteral("deactivated"));
        call(QStringLiteral("openSettings"));
        QCOMPARE(scripted->settingsOpened, 1);
    }

    // The channel holds the manager weakly: after reset the registered handler still replies, with
    // an empty value instead of an error.
    void managerGoneAnswersNothing()
    {
        auto manager = createSystemExtensionManager();
        manager->registerWith(MethodChannelMessenger::instance());
        manager.reset();
        const ChannelReply reply = call(QStringLiteral("status"));
        QVERIFY(reply.isValue());
        QVERIFY(!reply.value);
    }
};

QTEST_MAIN(TstSysext)
#include "tst_host_sysext.moc"
