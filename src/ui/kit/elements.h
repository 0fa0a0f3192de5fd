#pragma once

#include "ui/kit/approvalcontroller.h"
#include "ui/kit/devicerow.h"
#include "ui/kit/snackbarcontroller.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace zarvo {

// The shared UI builders. One process-wide instance; the root view (AppRoot) shows what it asks
// for: snack bar, toast, error dialog, confirm dialog, approval dialog, loading dialog,
// description cards, the nickname sheet and the bottom sheet. Screens call it from QML or C++.
//
// The error, confirm and approval dialogs, the cards and the sheets are presentations: one is
// shown at a time, in the order they were asked for. Those asked for before the navigator is
// ready (during the start-up and the splash) wait for it; an approval asked for meanwhile waits
// for the user's answer like any other. The root view reports each closed presentation
// (presentationClosed) so that the next one follows.
class Elements : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(zarvo::SnackBarController *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(zarvo::ToastController *toast READ toast CONSTANT)
    Q_PROPERTY(zarvo::ApprovalController *approval READ approval CONSTANT)
    Q_PROPERTY(bool navigatorReady READ navigatorReady WRITE setNavigatorReady NOTIFY navigatorReadyChanged)
    Q_PROPERTY(bool loadingShowing READ loadingShowing NOTIFY loadingChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY loadingChanged)
    Q_PROPERTY(bool errorVisible READ errorVisible NOTIFY errorChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
public:
    enum class UrlResult { OpenedInBrowser, HandledInApp, Refused };
    Q_ENUM(UrlResult)

    static Elements &instance();
    static Elements *create(QQmlEngine *, QJSEngine *);

    SnackBarController *snackBar() { return &m_snackBar; }
    ToastController *toast() { return &m_toast; }
    ApprovalController *approval() { return &m_approval; }

    // True once the root navigator holds the first real screen (set by the root view).
    bool navigatorReady() const { return m_navigatorReady; }
    void setNavigatorReady(bool ready);

    // The translation lookup for views.
    Q_INVOKABLE QString getString(const QString &key) const;

    Q_INVOKABLE void showSnackBar(const QString &text);
    // A toast of the "info" kind; nothing without a root navigator.
    Q_INVOKABLE void showCircularSnackBar(const QString &text);

    // An alert with the title, the message and "OK"; "OK" closes it and then runs the callback.
    void showError(const QString &title, const QString &message, std::function<void()> callback);
    Q_INVOKABLE void showError(const QString &title, const QString &message, const QJSValue &callback = QJSValue());
    Q_INVOKABLE void errorOk();
    bool errorVisible() const { return m_error.has_value(); }
    QString errorTitle() const { return m_error ? m_error->title : QString(); }
    QString errorMessage() const { return m_error ? m_error->message : QString(); }

    // The approval dialog of the tunnel helper (see ApprovalController); it waits for its turn
    // among the presentations. The tunnel manager uses this as its approver.
    QCoro::Task<bool> showMacSystemExtensionApproval(ApprovalController::Check check,
                                                     ApprovalController::OpenSettings openSettings);
    // From QML: check() returns a text, openSettings() runs, done(bool) receives the answer.
    Q_INVOKABLE void showMacSystemExtensionApproval(const QJSValue &check, const QJSValue &openSettings,
                                                    const QJSValue &done);
    Q_INVOKABLE void approvalCancel() { m_approval.cancel(); }
    Q_INVOKABLE void approvalOpenSettings() { m_approval.openSettingsPressed(); }

    // "Cancel" / "Yes, remove it"; the latter runs onConfirm and then closes.
    Q_INVOKABLE void confirmDialog(const QJSValue &onConfirm, const QString &title);
    Q_INVOKABLE void confirmDialogAnswer(bool yes);

    // The single loading dialog.
    Q_INVOKABLE void showLoading(const QString &text);
    Q_INVOKABLE void dismissLoading();
    bool loadingShowing() const { return m_loadingShowing; }
    QString loadingText() const { return m_loadingText; }

    // Description cards.
    Q_INVOKABLE void showRolesDescriptionDialog() { requestCard(QStringLiteral("roles")); }
    Q_INVOKABLE void showMirrelHubDescriptionDialog() { requestCard(QStringLiteral("mirrelHub")); }
    Q_INVOKABLE void showLorvaneKeyDescriptionDialog() { requestCard(QStringLiteral("lorvaneKey")); }
    Q_INVOKABLE void showZarvoVPNDialog() { requestCard(QStringLiteral("zarvoVpn")); }
    Q_INVOKABLE void showZarvoProfileTransferHelpDialog() { requestCard(QStringLiteral("profileTransfer")); }
    Q_INVOKABLE QVariantMap descriptionCard(const QString &kind) const;

    // The nickname sheet. onDone(sheet, name, isDevice) must close the sheet.
    using NicknameDone = std::function<void(QObject *sheet, const QString &name, bool isDevice)>;
    void showEnterUserOrDeviceDetailsBottomSheet(bool isUser, NicknameDone onDone);
    Q_INVOKABLE void showEnterUserOrDeviceDetailsBottomSheet(bool isUser, const QJSValue &onDone);
    // Texts of the nickname sheet: title, prompt, requiredMessage, confirm, skip.
    Q_INVOKABLE QVariantMap nicknameTexts(bool isUser) const;
    // Confirm: a non-empty name goes to onDone (true); an empty one shows the snack bar (false).
    Q_INVOKABLE bool nicknameConfirm(QObject *sheet, const QString &text);
    // Skip: a random 10-character name goes to onDone; returns it.
    Q_INVOKABLE QString nicknameSkip(QObject *sheet);

    // The bottom sheet (BottomSheet.qml): a title, a line of text, a text field and one button.
    // options (all optional texts): "title"; "message", the line under the title; "text", the
    // field's first value; "hint", its placeholder; "buttonText"; "requiredMessage": when set,
    // it is shown under an empty field and a blank field is refused.
    // onSubmit(text) runs for the button (or Enter in the field) with the field's text; the
    // sheet closes unless it answers false. Dismissed (Escape, a tap outside) it runs nothing.
    // e.g. Elements.showBottomSheet({ title: ..., text: name, buttonText: ... },
    //                               function(text) { viewModel.rename(text) })
    using SheetSubmit = std::function<bool(const QString &text)>;
    void showBottomSheet(const QVariantMap &options, SheetSubmit onSubmit);
    Q_INVOKABLE void showBottomSheet(const QVariantMap &options, const QJSValue &onSubmit);
    // The sheet's button: false keeps the sheet open (a refused blank field, or onSubmit's answer).
    Q_INVOKABLE bool bottomSheetSubmit(const QString &text);

    // The root view reports a closed presentation by its kind ("error", "confirm", "approval",
    // "card", "nickname", "sheet"); a report for a kind not on screen is ignored.
    Q_INVOKABLE void presentationClosed(const QString &kind);

    // The device row (getListTilePerDevice). The provider gives the session facts (AppState and
    // the exit-node service set it); without one the row is built as for a non-admin.
    void setDeviceRowContextProvider(std::function<DeviceRowContext()> provider);
    DeviceRowContent getListTilePerDevice(const Device &device, const std::vector<CountryRegionModel> &regions,
                                          bool tappable) const;
    // From QML: the device and the regions as JSON texts.
    Q_INVOKABLE QVariantMap deviceRow(const QString &deviceJson, const QString &regionsJson, bool tappable) const;

    Q_INVOKABLE void copyToClipboard(const QString &text);
    // "http"/"https" open in the browser; "zarvonetworks:" links are handled inside the app
    // (appLinkActivated); any other scheme is refused.
    Q_INVOKABLE zarvo::Elements::UrlResult openURL(const QString &url);

signals:
    void navigatorReadyChanged();
    void loadingChanged();
    void errorChanged();
    void confirmDialogRequested(const QString &title);
    void descriptionCardRequested(const QString &kind);
    void nicknameSheetRequested(bool isUser);
    void bottomSheetRequested(const QVariantMap &options);
    void approvalTurnChanged();  // internal: the next waiting approval may be shown
    void appLinkActivated(const QString &url);

private:
    explicit Elements(QObject *parent = nullptr);
    void requestCard(const QString &kind);
    // Shows now when nothing else is on screen or waiting and the navigator is ready, else
    // after the presentations before it.
    void present(const QString &kind, std::function<void()> show);
    void showNextPresentation();

    struct Presentation {
        QString kind;
        std::function<void()> show;
    };

    struct ErrorRequest {
        QString title;
        QString message;
        std::function<void()> callback;
    };

    SnackBarController m_snackBar;
    ToastController m_toast;
    ApprovalController m_approval;
    bool m_navigatorReady = false;
    bool m_loadingShowing = false;
    QString m_loadingText;
    std::deque<Presentation> m_waiting;
    QString m_presenting;  // the kind on screen; empty when none
    std::optional<ErrorRequest> m_error;
    quint64 m_lastApprovalTicket = 0;
    quint64 m_approvalTurn = 0;
    QJSValue m_confirmAction;
    QString m_sheetRequiredMessage;
    SheetSubmit m_sheetSubmit;
    bool m_nicknameIsUser = false;
    NicknameDone m_nicknameDone;
    std::function<DeviceRowContext()> m_rowContext;
};

}  // namespace zarvo
