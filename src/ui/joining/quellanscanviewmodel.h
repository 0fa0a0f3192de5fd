#pragma once
// The Quellan pass screen (QuellanScanScreen): validates the pass code it was opened with or one
// typed into the manual sheet, shows the pass, lets the user pick the devices of the current
// network that take part (up to the pass's remaining count) and redeems the pass for them.
#include "app/joining/quellan.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <set>

#include <qcoro/qcorotask.h>

namespace zarvo {

class Timer;

class QuellanScanViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QuellanState state READ state NOTIFY changed)
    Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString manualText READ manualText WRITE setManualText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY changed)
    Q_PROPERTY(QString adminNetworkName READ adminNetworkName NOTIFY changed)
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(QString maxSelectionText READ maxSelectionText NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
public:
    enum class QuellanState { scanning, validating, valid, selectDevices, error, joining, success };
    Q_ENUM(QuellanState)
    static constexpr qint64 kCloseAfterSuccessMs = 2'000;

    explicit QuellanScanViewModel(QObject *parent = nullptr);
    ~QuellanScanViewModel() override;

    QuellanState state() const { return m_state; }
    QString stateName() const;
    QString errorText() const { return m_error; }
    QString code() const { return m_code; }
    QString manualText() const { return m_manualText; }
    void setManualText(const QString &text);
    // "<remaining> / <maxDevices>" as the valid view shows it.
    QString remainingText() const;
    bool canJoin() const;
    QString adminNetworkName() const;
    // {"deviceID", "deviceName"} per server of the pass's hub.
    QVariantList servers() const;
    // {"deviceID", "label", "checked", "enabled"} per selectable device.
    QVariantList devices() const;
    // The "quellan_max_selection" text once the selection holds `remaining` devices; else empty.
    QString maxSelectionText() const;
    bool canConfirm() const { return !m_selected.empty(); }
    const std::set<std::string> &selected() const { return m_selected; }

    // Opening: keeps the code and validates it at once (an empty code stays on the scanning view).
    Q_INVOKABLE void open(const QString &passCode);
    // The manual sheet's confirm: a non-empty text gives the code (a Quellan link its last path
    // segment) and validates it; garbage ends in "quellan_invalid_qr".
    Q_INVOKABLE void submitManual(const QString &text);
    // The valid view's join button: the devices that may take part, one pre-selected.
    Q_INVOKABLE void goToSelection();
    Q_INVOKABLE void toggle(const QString &deviceID);
    Q_INVOKABLE void back();
    Q_INVOKABLE void confirmJoin();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void cancel() { emit closeRequested(); }

    QCoro::Task<void> validate(QString code);
    QCoro::Task<void> selectDevices();
    QCoro::Task<void> join();

signals:
    void changed();
    // The screen closes itself (cancel, or 2 s after success).
    void closeRequested();

private:
    void setState(QuellanState state);
    void fail(const QString &text);
    bool mayChange(const Device &device) const;

    QuellanState m_state = QuellanState::scanning;
    QString m_error;
    QString m_code;
    QString m_manualText;
    std::optional<quellan::PassInfo> m_pass;
    std::vector<Device> m_selectable;
    std::set<std::string> m_selected;
    std::unique_ptr<Timer> m_closeTimer;
};

}  // namespace zarvo
