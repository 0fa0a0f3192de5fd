#pragma once
// The leave confirmation (LeaveConfirmDialog), also opened from the settings. It cannot be
// dismissed by tapping outside; "confirm" is armed once the field reads "understood".
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace zarvo {

class LeaveConfirmViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool armed READ armed NOTIFY changed)
    Q_PROPERTY(bool leaving READ leaving NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    explicit LeaveConfirmViewModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool armed() const;
    bool leaving() const { return m_leaving; }
    QString failureText() const { return m_failureText; }
    QString title() const;

    // The dialog was opened: an empty field, no failure text.
    Q_INVOKABLE void open();
    // "cancel": closes with the answer false.
    Q_INVOKABLE void cancel();
    // "confirm": does nothing unless armed; otherwise runs the leave sequence. When its local steps
    // fail, the spinner goes, the failure text shows and the actions are offered again.
    Q_INVOKABLE void confirm();
    QCoro::Task<void> confirmAsync();

signals:
    void changed();
    void closed(bool answer);
    // The network was left: the current page is replaced by onboarding (no removed notice).
    void leftToOnboarding();

private:
    QString m_text;
    bool m_shown = false;
    bool m_leaving = false;
    QString m_failureText;
};

}  // namespace zarvo
