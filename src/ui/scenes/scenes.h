#pragma once
// Development-only named screen states ("scenes") for screenshots: the host started with
// "--scene <screen>-<state>" opens that screen through its real view model, in that state, and
// reports when it got there. Each screen group registers its scenes in a file of its own:
//
//   static const SceneRegistration registration{{
//       {"welcome-failed", "onboarding/CreateNetworkWelcomeScreen.qml", {}, prepare, reached},
//   }};
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace zarvo {

class Timer;

// What a scene's preparation can use besides the App's own state and stores: the devbackend's
// admin interface (ZARVO_DEVBACKEND_ADMIN = "host:port", ZARVO_DEVBACKEND_TOKEN_FILE = its
// token file), for demo data, faults and held answers.
struct SceneBackend {
    // One admin request; the answer's JSON, or nullopt when it failed or no devbackend is named.
    static QCoro::Task<std::optional<nlohmann::json>> admin(QByteArray method, QString path, nlohmann::json body);
    // A fault rule (POST /admin/faults); false when refused.
    static QCoro::Task<bool> fault(nlohmann::json rule);
};

struct Scene {
    QString name;        // "<screen>-<state>"
    QString qml;         // the screen's file, relative to the module's qml folder
    QVariantMap properties;
    // Runs before the screen is pushed; false stops the scene as failed. May be empty.
    std::function<QCoro::Task<bool>()> prepare;
    // Whether the pushed screen (the root item of `qml`) is in the named state; polled.
    std::function<bool(QObject *screen)> reached;
};

// The registered scenes, by name.
class SceneRegistry
{
public:
    static void add(Scene scene);
    static const Scene *find(const QString &name);
    static QStringList names();
};

// Registers scenes when the library is loaded (one static object per group's file).
struct SceneRegistration {
    SceneRegistration(std::initializer_list<Scene> scenes);
};

// Runs the scene named by "--scene" (QML singleton Scenes). The root view calls start() once the
// shell started, pushes the screen on showScreen and hands the pushed item to screenShown(); the
// host's development hook listens for reached/failed on the root view, takes the picture and quits.
// "--list-scenes" prints the registered names, one a line, and ends the process.
class SceneRunner : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Scenes)
    QML_SINGLETON
    Q_PROPERTY(bool requested READ requested CONSTANT)
public:
    static constexpr qint64 kPollMs = 100;
    // Time for animations to end once the state is reached.
    static constexpr qint64 kSettleMs = 800;

    static SceneRunner &instance();
    static SceneRunner *create(QQmlEngine *, QJSEngine *);

    bool requested() const;
    // The name given with "--scene" (empty without).
    static QString requestedName();

    Q_INVOKABLE void start();
    // Prepares the named scene and asks for its screen (failed for an unknown name).
    void startScene(const QString &name);
    Q_INVOKABLE void screenShown(QObject *screen);

signals:
    void showScreen(const QString &qml, const QVariantMap &properties);
    void reached(const QString &name);
    void failed(const QString &reason);

private:
    explicit SceneRunner(QObject *parent = nullptr);
    QCoro::Task<void> run(QString name);

    const Scene *m_scene = nullptr;
    QPointer<QObject> m_screen;
    std::unique_ptr<Timer> m_poll;
    std::unique_ptr<Timer> m_settle;
    bool m_started = false;
};

}  // namespace zarvo
