#pragma once

#include "app/time/time.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The create-network welcome screen: runs the first network's creation (see
// networks::createFirstNetwork) and shows its progress, its failure and "try_again".
//
// Two roads lead to success once the network is stored: the connection watch (asks every 3 s
// whether the tunnel is connected) and the end of the creation itself. Whichever comes first
// runs the success steps (tab, snack bar, the network-created screen); they run once per attempt.
// The watch stops when the tunnel reports connected, when a new attempt starts and when the
// screen closes.
class CreateNetworkViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool fromVPN READ fromVPN WRITE setFromVPN NOTIFY changed)
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
    // Exactly one of these (or none) below the text.
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool showTryAgain READ showTryAgain NOTIFY changed)
    Q_PROPERTY(bool showCreateButton READ showCreateButton NOTIFY changed)
public:
    static constexpr qint64 kWatchIntervalMs = 3'000;

    explicit CreateNetworkViewModel(QObject *parent = nullptr);
    ~CreateNetworkViewModel() override;

    bool fromVPN() const { return m_fromVPN; }
    void setFromVPN(bool fromVPN);
    bool creating() const { return m_creating; }
    bool failed() const { return m_failed; }
    QString bodyText() const;
    bool showSpinner() const { return m_fromVPN && m_creating && !m_failed; }
    bool showTryAgain() const { return m_failed; }
    bool showCreateButton() const { return !m_fromVPN && !m_failed; }
    bool watching() const { return m_watch != nullptr; }

    // After the first frame: with fromVPN the creation starts by itself.
    Q_INVOKABLE void start();
    // "create_my_zarvo_network" and "try_again". Ignored while an attempt runs.
    Q_INVOKABLE void create();
    QCoro::Task<void> createAsync();

signals:
    void changed();
    // Replace the screen with the network-created screen.
    void openNetworkCreated();

private:
    void fail(bool keysDialog, bool literalDialog);
    void startWatch(int attempt);
    QCoro::Task<void> watchTick(int attempt);
    void succeed(int attempt, bool byWatch);

    bool m_fromVPN = false;
    bool m_creating = false;
    bool m_failed = false;
    bool m_started = false;
    int m_attempt = 0;
    int m_succeededAttempt = 0;
    bool m_watchAsking = false;
    std::unique_ptr<Timer> m_watch;
};

}  // namespace zarvo
