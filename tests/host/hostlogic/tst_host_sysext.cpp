// The system-extension channel with the default manager, the factory, and the weak hold.
#include "platform/channels/methodchannel.h"
#include "platform/sysext/systemextensionmanager.h"

#include <QCoreApplication>
#include <QTest>

using namespace zarvo;

namespace {
ChannelReply call(const QString &method)
{
    return QCoro::waitFor(MethodChannelMessenger::instance().invokeMethod(channels::systemExtension, method));
}

struct ScriptedManager final : SystemExtensionManager {
    int settingsOpened = 0;
    QCoro::Task<QString> status() override { co_return sysext::needsApproval; }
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
private slots:
    // The default manager, whatever factory the build installed.
    void init() { setSystemExtensionManagerFactory({}); }
    void cleanup()
    {
        setSystemExtensionManagerFactory({});
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, {});
    }

    void defaultAnswersNotEmbedded_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("status") << QStringLiteral("status");
        QTest::newRow("activate") << QStringLiteral("activate");
        QTest::newRow("uninstall") << QStringLiteral("uninstall");
    }
    void defaultAnswersNotEmbedded()
    {
        QFETCH(QString, method);
        auto manager = createSystemExtensionManager();
        QVERIFY(qobject_cast<DefaultSystemExtensionManager *>(manager.get()));
        manager->registerWith(MethodChannelMessenger::instance());
        const ChannelReply reply = call(method);
        QVERIFY(reply.isValue());
        QCOMPARE(reply.value.value_or(QString()), QStringLiteral("notEmbedded"));
    }

    void openSettingsAndUnknown()
    {
        auto manager = createSystemExtensionManager();
        manager->registerWith(MethodChannelMessenger::instance());
        const ChannelReply settings = call(QStringLiteral("openSettings"));
        QVERIFY(settings.isValue());
        QVERIFY(!settings.value);
        QCOMPARE(call(QStringLiteral("deactivate")).kind, ChannelReply::Kind::NotImplemented);
    }

    void factoryIsUsedAndRepliesPassThrough()
    {
        setSystemExtensionManagerFactory([] { return std::make_unique<ScriptedManager>(); });
        auto manager = createSystemExtensionManager();
        auto *scripted = dynamic_cast<ScriptedManager *>(manager.get());
        QVERIFY(scripted);
        manager->registerWith(MethodChannelMessenger::instance());
        QCOMPARE(*call(QStringLiteral("status")).value, QStringLiteral("needsApproval"));
        QCOMPARE(*call(QStringLiteral("activate")).value, QStringLiteral("failed: denied"));
        QCOMPARE(*call(QStringLiteral("uninstall")).value, QStringLiteral("deactivated"));
        call(QStringLiteral("openSettings"));
        QCOMPARE(scripted->settingsOpened, 1);
    }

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
