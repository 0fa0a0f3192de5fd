/*
 * Implements the process-wide UI hub that screens call to show dialogs, sheets, cards and short
 * messages, and that the root view watches through signals and properties. Dialog-like requests go
 * through present(), which queues a kind together with a show closure. showNextPresentation runs
 * one closure at a time once the navigator is ready, and presentationClosed from the root view
 * lets the next one run. Each closure stores its callback in a member only when it is shown, and
 * the matching answer method reads it from there.
 */
#include "ui/kit/elements.h"

#include "app/util/translations.h"
#include "core/text/random_codes.h"
#include "platform/desktop/desktopservices.h"
#include "ui/kit/descriptioncards.h"

#include <QJSEngine>
#include <qcoro/qcorosignal.h>
#include <QQmlEngine>
#include <QUrl>

namespace zarvo {

Elements::Elements(QObject *parent) : QObject(parent) {}

Elements &Elements::instance()
{
    // Allocated once and never deleted, so the reference stays valid until the process ends.
    static Elements *elements = new Elements;  // lives until the process ends
    return *elements;
}

Elements *Elements::create(QQmlEngine *, QJSEngine *)
{
    Elements *e = &instance();
    // CppOwnership stops the QML engine from deleting the singleton it is handed.
    QJSEngine::setObjectOwnership(e, QJSEngine::CppOwnership);
    return e;
}

void Elements::setNavigatorReady(bool ready)
{
    if (ready == m_navigatorReady)
        return;
    m_navigatorReady = ready;
    emit navigatorReadyChanged();
    // Becoming ready shows the first queued presentation. Becoming unready only stops new ones; it
    // does not hide the one on screen.
    showNextPresentation();
}

void Elements::present(const QString &kind, std::function<void()> show)
{
    m_waiting.push_back({kind, std::move(show)});
    showNextPresentation();
}

void Elements::showNextPresentation()
{
    if (!m_navigatorReady || !m_presenting.isEmpty() || m_waiting.empty())
        return;
    Presentation next = std::move(m_waiting.front());
    m_waiting.pop_front();
    // m_presenting is set before show() runs, so a present() made from inside a show closure is
    // queued instead of being shown on top.
    m_presenting = next.kind;
    next.show();
}

void Elements::presentationClosed(const QString &kind)
{
    // A report for a kind not on screen, a duplicate report, or an empty kind leaves the queue as
    // it is.
    if (kind.isEmpty() || kind != m_presenting)
        return;
    m_presenting.clear();
    showNextPresentation();
}

QString Elements::getString(const QString &key) const { return zarvo::getString(key); }

void Elements::showSnackBar(const QString &text) { m_snackBar.show(text); }

void Elements::showCircularSnackBar(const QString &text)
{
    // The toast is dropped, not queued, while the navigator is not ready.
    if (m_navigatorReady)
        m_toast.show(text);
}

void Elements::showError(const QString &title, const QString &message, std::function<void()> callback)
{
    // The request is captured now but moved into m_error only when the error's turn comes, so a
    // queued error never replaces the one on screen.
    present(QStringLiteral("error"), [this, request = ErrorRequest{title, message, std::move(callback)}]() mutable {
        m_error = std::move(request);
        emit errorChanged();
    });
}

void Elements::showError(const QString &title, const QString &message, const QJSValue &callback)
{
    std::function<void()> run;
    if (callback.isCallable())
        run = [callback]() { callback.call(); };
    showError(title, message, std::move(run));
}

void Elements::errorOk()
{
    if (!m_error)
        return;
    // The callback is moved out before reset() destroys the request. It runs while "error" is
    // still the presenting kind, so any error it raises is queued and shown after the
    // presentationClosed call below.
    std::function<void()> callback = std::move(m_error->callback);
    m_error.reset();
    emit errorChanged();
    if (callback)
        callback();
    presentationClosed(QStringLiteral("error"));
}

QCoro::Task<bool> Elements::showMacSystemExtensionApproval(ApprovalController::Check check,
                                                           ApprovalController::OpenSettings openSettings)
{
    // Each call takes a new ticket, and its show closure sets m_approvalTurn to that ticket. If
    // the approval is shown at once, the closure has already run inside present() and the loop
    // never waits. Otherwise the loop wakes on every turn change and checks again; for example,
    // ticket 3 keeps waiting when the turn moves to 2.
    const quint64 ticket = ++m_lastApprovalTicket;
    present(QStringLiteral("approval"), [this, ticket] {
        m_approvalTurn = ticket;
        emit approvalTurnChanged();
    });
    while (m_approvalTurn != ticket)
        co_await qCoro(this, &Elements::approvalTurnChanged);
    // presentationClosed runs only after the controller answers, so any later presentation waits
    // for the user.
    const bool approved = co_await m_approval.run(std::move(check), std::move(openSettings));
    presentationClosed(QStringLiteral("approval"));
    co_return approved;
}

void Elements::showMacSystemExtensionApproval(const QJSValue &check, const QJSValue &openSettings, const QJSValue &done)
{
    ApprovalController::Check c = [check]() -> QCoro::Task<QString> {
        // A non-callable check gives an empty string, which is never the "activated" answer.
        co_return check.isCallable() ? check.call().toString() : QString();
    };
    ApprovalController::OpenSettings o = [openSettings]() -> QCoro::Task<void> {
        if (openSettings.isCallable())
            openSettings.call();
        co_return;
    };
    // The task is connected instead of awaited, so this QML entry point returns at once and done
    // receives the answer later.
    QCoro::connect(showMacSystemExtensionApproval(std::move(c), std::move(o)), this, [done](bool approved) {
        if (done.isCallable())
            done.call({QJSValue(approved)});
    });
}

void Elements::confirmDialog(const QJSValue &onConfirm, const QString &title)
{
    present(QStringLiteral("confirm"), [this, onConfirm, title] {
        m_confirmAction = onConfirm;
        emit confirmDialogRequested(title);
    });
}

void Elements::confirmDialogAnswer(bool yes)
{
    // The exchange clears the stored action first, so a second answer runs nothing.
    QJSValue action = std::exchange(m_confirmAction, QJSValue());
    if (yes && action.isCallable())
        action.call();
}

void Elements::showLoading(const QString &text)
{
    // While the dialog is showing, a second request is ignored and its text is not applied.
    if (m_loadingShowing)
        return;
    m_loadingShowing = true;
    m_loadingText = text;
    emit loadingChanged();
}

void Elements::dismissLoading()
{
    if (!m_loadingShowing)
        return;
    m_loadingShowing = false;
    emit loadingChanged();
}

void Elements::requestCard(const QString &kind)
{
    present(QStringLiteral("card"), [this, kind] { emit descriptionCardRequested(kind); });
}

QVariantMap Elements::descriptionCard(const QString &kind) const { return descriptionCardContent(kind); }

void Elements::showEnterUserOrDeviceDetailsBottomSheet(bool isUser, NicknameDone onDone)
{
    present(QStringLiteral("nickname"), [this, isUser, done = std::move(onDone)] {
        m_nicknameIsUser = isUser;
        m_nicknameDone = done;
        emit nicknameSheetRequested(isUser);
    });
}

void Elements::showEnterUserOrDeviceDetailsBottomSheet(bool isUser, const QJSValue &onDone)
{
    NicknameDone done;
    if (onDone.isCallable()) {
        // The sheet is handed to JS through its own engine; a sheet without an engine arrives as
        // an undefined value.
        done = [onDone](QObject *sheet, const QString &name, bool isDevice) {
            QJSEngine *engine = qjsEngine(sheet);
            const QJSValue sheetValue = engine ? engine->newQObject(sheet) : QJSValue();
            onDone.call({sheetValue, QJSValue(name), QJSValue(isDevice)});
        };
    }
    showEnterUserOrDeviceDetailsBottomSheet(isUser, std::move(done));
}

QVariantMap Elements::nicknameTexts(bool isUser) const
{
    const QString who = isUser ? QStringLiteral("user") : QStringLiteral("device");
    // Only the device title is a translation; the user title and all the other texts are fixed
    // English strings.
    return {{QStringLiteral("title"), isUser ? QStringLiteral("Add User") : zarvo::getString(QStringLiteral("add_device"))},
            {QStringLiteral("prompt"), QStringLiteral("Enter a nickname for this ") + who},
            {QStringLiteral("requiredMessage"),
             (isUser ? QStringLiteral("User") : QStringLiteral("Device")) + QStringLiteral(" name is required")},
            {QStringLiteral("confirm"), QStringLiteral("Confirm")},
            {QStringLiteral("skip"), QStringLiteral("Skip and Use Default Name")}};
}

bool Elements::nicknameConfirm(QObject *sheet, const QString &text)
{
    // Only an empty string is refused, so a name of only spaces is accepted. The callback receives
    // isDevice as the opposite of isUser.
    if (text.isEmpty()) {
        showSnackBar(QStringLiteral("Please enter a nickname for this ")
                     + (m_nicknameIsUser ? QStringLiteral("user") : QStringLiteral("device")) + QLatin1Char('.'));
        return false;
    }
    if (m_nicknameDone)
        m_nicknameDone(sheet, text, !m_nicknameIsUser);
    return true;
}

QString Elements::nicknameSkip(QObject *sheet)
{
    const QString name = QString::fromStdString(generateRandomCode(10));
    if (m_nicknameDone)
        m_nicknameDone(sheet, name, !m_nicknameIsUser);
    return name;
}

void Elements::showBottomSheet(const QVariantMap &options, SheetSubmit onSubmit)
{
    present(QStringLiteral("sheet"), [this, options, submit = std::move(onSubmit)] {
        m_sheetRequiredMessage = options.value(QStringLiteral("requiredMessage")).toString();
        m_sheetSubmit = submit;
        emit bottomSheetRequested(options);
    });
}

void Elements::showBottomSheet(const QVariantMap &options, const QJSValue &onSubmit)
{
    SheetSubmit submit;
    if (onSubmit.isCallable()) {
        submit = [onSubmit](const QString &text) {
            const QJSValue answer = onSubmit.call({QJSValue(text)});
            // Only an explicit false keeps the sheet open. An undefined result, or any other
            // value, closes it.
            return !(answer.isBool() && !answer.toBool());
        };
    }
    showBottomSheet(options, std::move(submit));
}

bool Elements::bottomSheetSubmit(const QString &text)
{
    // A blank field is refused only when a requiredMessage was given. With no onSubmit callback,
    // any text is accepted.
    if (!m_sheetRequiredMessage.isEmpty() && text.trimmed().isEmpty())
        return false;
    return !m_sheetSubmit || m_sheetSubmit(text);
}

void Elements::setDeviceRowContextProvider(std::function<DeviceRowContext()> provider)
{
    m_rowContext = std::move(provider);
}

DeviceRowContent Elements::getListTilePerDevice(const Device &device, const std::vector<CountryRegionModel> &regions,
                                                bool tappable) const
{
    // The provider is called for every row. Without one, the default context has no admin rights,
    // no current device and no exit-node lookup.
    const DeviceRowContext context = m_rowContext ? m_rowContext() : DeviceRowContext{};
    return computeDeviceRow(device, regions, context, tappable);
}

QVariantMap Elements::deviceRow(const QString &deviceJson, const QString &regionsJson, bool tappable) const
{
    const auto device = Device::fromJsonText(deviceJson.toStdString());
    // Device JSON that does not parse gives an empty map.
    if (!device)
        return {};
    std::vector<CountryRegionModel> regions;
    if (!regionsJson.isEmpty()) {
        // Parsed without exceptions, so malformed JSON or a non-array leaves the region list
        // empty. Items that fail fromJson are skipped.
        const auto parsed = nlohmann::ordered_json::parse(regionsJson.toStdString(), nullptr, false);
        if (parsed.is_array()) {
            for (const auto &item : parsed) {
                if (auto region = CountryRegionModel::fromJson(item))
                    regions.push_back(std::move(*region));
            }
        }
    }
    return getListTilePerDevice(*device, regions, tappable).toVariantMap();
}

void Elements::copyToClipboard(const QString &text) { DesktopServices::current().setClipboardText(text); }

Elements::UrlResult Elements::openURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return UrlResult::Refused;
    const QString scheme = url.scheme().toLower();
    // Web links must have a host. A browser that fails to open the link gives Refused.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return DesktopServices::current().openInBrowser(url) ? UrlResult::OpenedInBrowser : UrlResult::Refused;
    if (scheme == QLatin1String("zarvonetworks")) {
        emit appLinkActivated(text);
        return UrlResult::HandledInApp;
    }
    return UrlResult::Refused;
}

}  // namespace zarvo
