#pragma once

#include "app/time/time.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The approval dialog for the tunnel helper: not dismissible; while it is open, every 2 s it
// runs `check` and closes with true once the answer is "activated"; "cancel" closes it with
// false; "open settings" runs `openSettings` and leaves it open. Closed without an answer
// (the controller goes away) gives false.
class ApprovalController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
public:
    static constexpr int pollMs = 2000;
    using Check = std::function<QCoro::Task<QString>()>;
    using OpenSettings = std::function<QCoro::Task<void>()>;

    using QObject::QObject;
    ~ApprovalController() override;

    bool isOpen() const { return m_open; }

    // Shows the dialog and answers when it closes. False at once when the dialog is already
    // open for another caller.
    QCoro::Task<bool> run(Check check, OpenSettings openSettings);

    // The dialog's buttons.
    void cancel();
    void openSettingsPressed();

signals:
    void openChanged();
    void closed(bool approved);

private:
    QCoro::Task<void> poll();
    void finish(bool approved);

    bool m_open = false;
    bool m_checking = false;
    Check m_check;
    OpenSettings m_openSettings;
    std::unique_ptr<Timer> m_timer;
};

}  // namespace zarvo
