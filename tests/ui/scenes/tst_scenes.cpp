// The scene runner: unknown names fail, a scene is prepared before its screen is asked for, and
// it is reported only once its state held through the settle time.
#include "app/time/virtualtime.h"
#include "ui/scenes/scenes.h"

#include <QSignalSpy>
#include <QTest>

using namespace zarvo;

namespace {
// Read by the registered preparation step as its answer; the runner and this registration are
// shared by every test, so a test that sets it to false must set it back to true.
bool prepareAnswer = true;
// Counts every run of the preparation step across all tests and rows, so a test compares it
// against the value it saw just before starting a scene.
int prepared = 0;
// One scene: its name, the screen file, the properties handed to that screen, the preparation
// coroutine, and the check that a shown screen is in its state.
const SceneRegistration registration{{
    {QStringLiteral("test-ready"), QStringLiteral("test/Ready.qml"), {{QStringLiteral("flag"), true}},
     []() -> QCoro::Task<bool> { ++prepared; co_return prepareAnswer; },
     [](QObject *screen) { return screen->property("ready").toBool(); }},
}};
}  // namespace

class TstScenes : public QObject
{
    Q_OBJECT
private slots:
    void unknownSceneFails()
    {
        VirtualTime clock;
        // Both spies exist before startScene, because an unknown name is reported at once, before
        // startScene returns.
        QSignalSpy failed(&SceneRunner::instance(), &SceneRunner::failed);
        QSignalSpy shown(&SceneRunner::instance(), &SceneRunner::showScreen);
        SceneRunner::instance().startScene(QStringLiteral("nosuch-scene"));
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains(QStringLiteral("test-ready")));  // names the known ones
        QCOMPARE(shown.size(), 0);
        QVERIFY(SceneRegistry::names().contains(QStringLiteral("test-ready")));
    }

    void failedPreparationShowsNothing()
    {
        VirtualTime clock;
        // With preparation answering false, the runner must fail without asking for a screen.
        prepareAnswer = false;
        QSignalSpy failed(&SceneRunner::instance(), &SceneRunner::failed);
        QSignalSpy shown(&SceneRunner::instance(), &SceneRunner::showScreen);
        SceneRunner::instance().startScene(QStringLiteral("test-ready"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(shown.size(), 0);
        prepareAnswer = true;
    }

    void reachedOnlyAfterTheStateHeld_data()
    {
        QTest::addColumn<bool>("dropsDuringSettle");
        QTest::newRow("state holds") << false;
        QTest::newRow("state left during the settle time") << true;
    }

    void reachedOnlyAfterTheStateHeld()
    {
        QFETCH(bool, dropsDuringSettle);
        VirtualTime clock;
        SceneRunner &runner = SceneRunner::instance();
        QSignalSpy shown(&runner, &SceneRunner::showScreen);
        QSignalSpy reached(&runner, &SceneRunner::reached);
        QSignalSpy failed(&runner, &SceneRunner::failed);
        // prepared keeps counting from earlier tests and rows, so only the step from this start is
        // checked.
        const int before = prepared;
        runner.startScene(QStringLiteral("test-ready"));
        QCOMPARE(prepared, before + 1);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().at(0).toString(), QStringLiteral("test/Ready.qml"));
        QCOMPARE(shown.first().at(1).toMap().value(QStringLiteral("flag")), QVariant(true));

        // The state check reads only the "ready" property, so any QObject carrying it serves as
        // the screen.
        QObject screen;
        screen.setProperty("ready", false);
        runner.screenShown(&screen);
        // Five seconds of not being ready give no report; the later checks expect no failure here
        // in the row where the state holds.
        clock.advance(5000);
        QCOMPARE(reached.size(), 0);  // not in its state yet
        screen.setProperty("ready", true);
        // One poll period lets the runner see the state before the settle time is measured.
        clock.advance(SceneRunner::kPollMs);
        if (dropsDuringSettle)
            screen.setProperty("ready", false);
        // After a full settle time, a state that held is reached; one that was left fails instead.
        clock.advance(SceneRunner::kSettleMs);
        QCOMPARE(reached.size(), dropsDuringSettle ? 0 : 1);
        QCOMPARE(failed.size(), dropsDuringSettle ? 1 : 0);
        clock.advance(5000);
        QCOMPARE(reached.size() + failed.size(), 1);  // reported once
    }
};

QTEST_GUILESS_MAIN(TstScenes)
#include "tst_scenes.moc"
