#pragma once

#include "ui/shell/deeplinkhandler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace zarvo {

// The App's entry point and shell (MyApp): runs the start-up steps in order, owns the
// process-wide navigation values, receives deep links and answers the host's
// "zarvonetworks_tunnel" calls. One instance per process.
class AppShell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString documentsPath READ documentsPath NOTIFY startedChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    Q_PROPERTY(bool galleryMode READ galleryMode CONSTANT)
    Q_PROPERTY(QString pendingPassCode READ pendingPassCode NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingAddDeviceLink READ pendingAddDeviceLink NOTIFY pendingChanged)
    // The credential store as the last read met it: "ok", "locked", "noSecretService" or
    // "refused", and the reason to show (empty while ok). Screens show the reason instead of
    // acting when a read failed.
    Q_PROPERTY(QString storeState READ storeState NOTIFY storeStateChanged)
    Q_PROPERTY(QString storeReason READ storeReason NOTIFY storeStateChanged)
    // The tunnel manager, whose "state" and "lastFailure" screens bind to.
    Q_PROPERTY(QObject *vpnManager READ vpnManager CONSTANT)
public:
    static AppShell &instance();
    static AppShell *create(QQmlEngine *, QJSEngine *);

    QString documentsPath() const;
    bool started() const { return m_started; }
    bool galleryMode() const;
    QString pendingPassCode() const;
    QString pendingAddDeviceLink() const;
    QString storeState() const;
    QString storeReason() const;
    QObject *vpnManager() const;

    // Runs the start-up steps; `started` turns true at the last step (the root view is shown).
    Q_INVOKABLE void start();
    QCoro::Task<void> startAsync();

    Q_INVOKABLE QString takePendingPassCode();
    Q_INVOKABLE QString takePendingAddDeviceLink();

    // Asks the host for the tray item ("createStatusBarItem" on the status-bar channel) without
    // waiting for its answer. The onboarding screen does this when it starts.
    Q_INVOKABLE void requestStatusBarItem();

    // The root navigator holds the first real screen (after the splash).
    Q_INVOKABLE void setNavigatorReady(bool ready);

    // Screen scaling for views (see ScreenScale).
    Q_INVOKABLE double w(double value) const;
    Q_INVOKABLE double h(double value) const;
    Q_INVOKABLE int sq(double value) const;

    // A link from the platform or from a tap inside the app.
    DeepLinkHandler::Outcome handleLink(const QString &link);

    // Opens the FAQ videos screen for "zarvonetworks://open/settings/faq" (set by the settings
    // screens; while empty, the settings tab is shown instead).
    std::function<void()> openFaqScreenHook;

signals:
    void startedChanged();
    void pendingChanged();
    void storeStateChanged();
    // The view pushes the pass-code join screen with the code.
    void openPassCodeScreen(const QString &code);

private:
    explicit AppShell(QObject *parent = nullptr);
    void createShell();
    void onAppLink(const QString &link);

    bool m_started = false;
    bool m_starting = false;
    DeepLinkHandler m_links;
};

}  // namespace zarvo
