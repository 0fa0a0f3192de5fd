#pragma once

#include "app/joining/pairingflow.h"

#include <QImage>
#include <QJSValue>
#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zarvo {

// The pairing screen ("Join Zarvo Network"): owns a PairingFlow, the QR picture of the current
// code (drawn once per code), the exit dialog and the completion action.
//
// Views: failed (two texts and "try_again"), preparing (spinner and "validating_connection",
// also while a new code is being registered), otherwise the code: instructions, the QR square,
// "code_case_sensitive", the code and "pairing_codes_refresh_in" with the countdown. A problem
// (the key pair or storing) is shown under the code; after a failed storing "try_again" repeats it.
//
// The completion is kept by the flow, not by this object: a join that finishes after the screen
// closed still runs it, while the closed screen is left alone.
class AddNetworkQrCodeViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY qrChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool canRetryStoring READ canRetryStoring NOTIFY changed)
    Q_PROPERTY(bool exitDialogVisible READ exitDialogVisible NOTIFY changed)
    // A JavaScript function run after a successful join (see above).
    Q_PROPERTY(QJSValue completion READ completion WRITE setCompletion NOTIFY completionChanged)
public:
    explicit AddNetworkQrCodeViewModel(QObject *parent = nullptr);
    ~AddNetworkQrCodeViewModel() override;

    bool preparing() const { return !m_flow->failed() && m_flow->code().isEmpty(); }
    bool failed() const { return m_flow->failed(); }
    // "0" while no code is shown.
    QString code() const { return m_flow->code().isEmpty() ? QStringLiteral("0") : m_flow->code(); }
    QString link() const { return m_flow->link(); }
    int countdown() const { return m_flow->countdown(); }
    QString problem() const { return m_flow->problem(); }
    bool canRetryStoring() const { return m_flow->canRetryStoring(); }
    bool exitDialogVisible() const { return m_exitDialog; }
    QJSValue completion() const { return m_completion->script; }
    void setCompletion(const QJSValue &completion);
    // The picture of the current code's link (null while none), and the same as a data URL.
    QImage qrImage() const { return m_qrImage; }
    QString qrSource() const { return m_qrSource; }
    joining::PairingFlow *flow() const { return m_flow.get(); }
    // A completion in C++ (tests, scenes); runs after the JavaScript one.
    void setNativeCompletion(std::function<void(const joining::JoinResult &)> completion);

    // Once the screen is shown: the silent login check, then the first code.
    Q_INVOKABLE void start();
    // The failed view's "try_again"; after a failed storing it repeats the storing.
    Q_INVOKABLE void tryAgain();
    // The close button: asks first.
    Q_INVOKABLE void askExit();
    Q_INVOKABLE void cancelExit();
    // "exit": the dialog closes, the flow stops ticking, the screen closes.
    Q_INVOKABLE void confirmExit();

signals:
    void changed();
    void qrChanged();
    void completionChanged();
    // The screen closes itself (after "exit", or on a join while it is shown).
    void closeScreen(bool joined);

private:
    void drawQr(const QString &link);

    std::shared_ptr<joining::PairingFlow> m_flow;
    // Shared with the flow's completion, which may run after this object is gone.
    struct Completion {
        QJSValue script;
        QPointer<QJSEngine> engine;
        std::function<void(const joining::JoinResult &)> native;
    };
    std::shared_ptr<Completion> m_completion = std::make_shared<Completion>();
    QImage m_qrImage;
    QString m_qrSource;
    bool m_exitDialog = false;
    bool m_started = false;
};

}  // namespace zarvo
