#pragma once

#include "app/storage/stores.h"
#include "app/time/time.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The onboarding screen: decides from local state whether this device already belongs to a
// network (then the view replaces the screen with the network container) or whether the page
// with the four ways to start is shown. Timers and the check end with the model: a screen that
// closed while the check waits is never touched again.
class OnboardingViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showRemovedNotice READ showRemovedNotice WRITE setShowRemovedNotice NOTIFY changed)
    Q_PROPERTY(bool doneLoading READ doneLoading NOTIFY changed)
    Q_PROPERTY(bool assistantCalled READ assistantCalled NOTIFY changed)
    Q_PROPERTY(QString storeProblem READ storeProblem NOTIFY changed)
public:
    static constexpr qint64 kRemovedNoticeDelayMs = 1'000;
    static constexpr qint64 kWipeSettleMs = 2'000;
    static constexpr qint64 kPassCodeDelayMs = 500;

    explicit OnboardingViewModel(QObject *parent = nullptr);
    ~OnboardingViewModel() override;

    bool showRemovedNotice() const { return m_showRemovedNotice; }
    void setShowRemovedNotice(bool show);
    bool doneLoading() const { return m_doneLoading; }
    bool assistantCalled() const { return m_assistantCalled; }
    // Why the secure store could not be read; the page shows it instead of its buttons.
    QString storeProblem() const { return m_storeProblem; }

    // The existence check (the view calls it after its first frame). Runs once.
    Q_INVOKABLE void start();
    QCoro::Task<void> existenceCheck();

signals:
    void changed();
    // A usable current network exists: replace the screen with the network container.
    void openContainer();

private:
    bool storeFailed();
    void finishLoading();
    void checkPendingPassCode(bool screenStays);

    bool m_started = false;
    bool m_showRemovedNotice = false;
    bool m_removedNoticeScheduled = false;
    bool m_doneLoading = false;
    bool m_assistantCalled = false;
    QString m_storeProblem;
    // Reads of the current check; a failed one stops it (storeFailed).
    FailedReadWatch m_readWatch;
    std::unique_ptr<Timer> m_noticeTimer;
    std::unique_ptr<Timer> m_passCodeTimer;
};

// Resetting the device identity: the local wipe (cleanStorage), the silent login again (the wipe
// clears the session; the stored credentials give the same account), key material and the AES
// password when absent, and the handshake. False when a step failed.
QCoro::Task<bool> resetDeviceIdentity();

}  // namespace zarvo
