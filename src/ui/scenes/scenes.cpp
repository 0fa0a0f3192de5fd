/*
 * Keeps the registry of named scenes and runs one of them. SceneRegistration objects fill a
 * function-local map at load time. start() either prints the names and exits, or runs the
 * requested scene. run() looks up the scene, awaits its prepare and emits showScreen. The view
 * then hands the pushed item to screenShown(), which polls reached every kPollMs. Once it holds, a
 * kSettleMs timer checks again and emits reached or failed. SceneBackend posts admin requests to
 * the devbackend named by environment variables.
 */
#include "ui/scenes/scenes.h"

#include "app/time/time.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>

#include <map>

#include <qcoro/qcoronetworkreply.h>

namespace zarvo {

namespace {

std::map<QString, Scene> &registry()
{
    // Function-local static, so registrations made by other files' static initializers find the
    // map already constructed whatever their order.
    static std::map<QString, Scene> scenes;
    return scenes;
}

// The argument after option; empty when the option is absent, is last, or no application exists.
// "--scene welcome-failed" gives "welcome-failed".
QString argumentAfter(const QString &option)
{
    if (!QCoreApplication::instance())
        return {};
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

}  // namespace

void SceneRegistry::add(Scene scene)
{
    const QString name = scene.name;
    // A later scene with the same name replaces the earlier one.
    registry().insert_or_assign(name, std::move(scene));
}

const Scene *SceneRegistry::find(const QString &name)
{
    const auto it = registry().find(name);
    // std::map entries keep their address across inserts, so the pointer stays usable for the
    // process.
    return it == registry().end() ? nullptr : &it->second;
}

QStringList SceneRegistry::names()
{
    QStringList out;
    for (const auto &[name, scene] : registry())
        out << name;
    return out;
}

SceneRegistration::SceneRegistration(std::initializer_list<Scene> scenes)
{
    for (const Scene &scene : scenes)
        SceneRegistry::add(scene);
}

QCoro::Task<std::optional<nlohmann::json>> SceneBackend::admin(QByteArray method, QString path, nlohmann::json body)
{
    // The token file is read on every request; an empty address or unreadable token returns
    // nullopt without sending anything.
    const QString address = qEnvironmentVariable("ZARVO_DEVBACKEND_ADMIN");
    QFile tokenFile(qEnvironmentVariable("ZARVO_DEVBACKEND_TOKEN_FILE"));
    if (address.isEmpty() || !tokenFile.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    // Created on the first call and never deleted.
    static auto *manager = new QNetworkAccessManager;  // lives until the process ends
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(address, path)));
    request.setRawHeader("Authorization", "Bearer " + tokenFile.readAll().trimmed());
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply *reply = manager->sendCustomRequest(request, method, QByteArray::fromStdString(body.dump()));
    co_await qCoro(reply).waitForFinished();
    // Deletion waits for the event loop, so the reads below still see the reply.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    // Parsing without exceptions: a body that is not JSON yields a discarded value and nullopt.
    auto answer = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    if (answer.is_discarded())
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<bool> SceneBackend::fault(nlohmann::json rule)
{
    // Any parsed answer counts as accepted; a network error or non-JSON body counts as refused.
    const auto answer = co_await admin(QByteArrayLiteral("POST"), QStringLiteral("/admin/faults"), std::move(rule));
    co_return answer.has_value();
}

SceneRunner::SceneRunner(QObject *parent) : QObject(parent) {}

SceneRunner &SceneRunner::instance()
{
    static SceneRunner *runner = new SceneRunner;  // lives until the process ends
    return *runner;
}

SceneRunner *SceneRunner::create(QQmlEngine *, QJSEngine *)
{
    // The QML singleton is the C++ instance; CppOwnership keeps the engine from deleting it.
    SceneRunner *runner = &instance();
    QJSEngine::setObjectOwnership(runner, QJSEngine::CppOwnership);
    return runner;
}

QString SceneRunner::requestedName() { return argumentAfter(QStringLiteral("--scene")); }

bool SceneRunner::requested() const
{
    return !requestedName().isEmpty()
           || (QCoreApplication::instance() && QCoreApplication::arguments().contains(QStringLiteral("--list-scenes")));
}

void SceneRunner::start()
{
    if (m_started)
        return;
    m_started = true;
    // Listing takes precedence over "--scene".
    if (QCoreApplication::arguments().contains(QStringLiteral("--list-scenes"))) {
        QTextStream out(stdout);
        for (const QString &name : SceneRegistry::names())
            out << name << Qt::endl;
        QCoreApplication::exit(0);
        return;
    }
    startScene(requestedName());
}

void SceneRunner::startScene(const QString &name)
{
    // Also sets m_started, so a later start() does nothing; old timers and scene are dropped
    // first.
    m_started = true;
    m_scene = nullptr;
    m_poll.reset();
    m_settle.reset();
    run(name);
}

QCoro::Task<void> SceneRunner::run(QString name)
{
    m_scene = SceneRegistry::find(name);
    if (!m_scene) {
        emit failed(QStringLiteral("unknown scene \"%1\" (known: %2)").arg(name, SceneRegistry::names().join(QStringLiteral(", "))));
        co_return;
    }
    // An empty prepare counts as prepared; false stops before any screen is asked for.
    if (m_scene->prepare) {
        const bool prepared = co_await m_scene->prepare();
        if (!prepared) {
            emit failed(QStringLiteral("scene \"%1\" could not be prepared").arg(name));
            co_return;
        }
    }
    emit showScreen(m_scene->qml, m_scene->properties);
}

void SceneRunner::screenShown(QObject *screen)
{
    // Ignored before a scene is chosen and once polling runs, so only the first screen handed in
    // is watched.
    if (!m_scene || m_poll)
        return;
    m_screen = screen;
    // Each tick fails on a closed screen; otherwise, once reached holds (or is empty), one settle
    // timer starts and later ticks do nothing. With 100 ms polls, a state seen at the 300 ms tick
    // is decided at 1100 ms.
    m_poll = Timer::periodic(kPollMs, [this] {
        if (!m_screen) {
            m_poll->stop();
            emit failed(QStringLiteral("scene \"%1\": the screen closed").arg(m_scene->name));
            return;
        }
        if (m_settle || (m_scene->reached && !m_scene->reached(m_screen)))
            return;
        m_settle = Timer::singleShot(kSettleMs, [this] {
            // Polling stops before the decision, so exactly one of reached or failed is emitted.
            m_poll->stop();
            // Still there after the animations?
            if (m_screen && (!m_scene->reached || m_scene->reached(m_screen)))
                emit reached(m_scene->name);
            else
                emit failed(QStringLiteral("scene \"%1\" left its state").arg(m_scene->name));
        });
    });
}

}  // namespace zarvo
