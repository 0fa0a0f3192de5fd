// Elements: device rows, nickname sheet, URL policy, error and loading dialogs, description
// cards, the approval operation's precondition.
#include "app/time/virtualtime.h"
#include "app/util/translations.h"
#include "platform/desktop/desktopservices.h"
#include "ui/kit/elements.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;

namespace {
struct RecordingDesktop final : DesktopServices {
    QList<QUrl> opened;
    QString clipboard;
    bool openInBrowser(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    void setClipboardText(const QString &text) override { clipboard = text; }
};

// The parse result is dereferenced without a check, so callers pass only valid device JSON.
Device device(const char *json) { return *Device::fromJsonText(json); }
}  // namespace

class TstElements : public QObject
{
    Q_OBJECT
    RecordingDesktop desktop;
    // The singleton is shared by every test function, so its state carries over; init() resets the
    // navigator flag and the row context before each one.
    Elements &e = Elements::instance();

private slots:
    void initTestCase()
    {
        // The recorder is installed once, before any test opens a URL or copies text.
        DesktopServices::setCurrent(&desktop);
        // The table holds only the two strings that the tests compare against: the device sheet
        // title and the hub card's bullet heading.
        loadTranslations(R"({"add_device": {"en": "Add Device"}, "key_features": {"en": "Key features"}})");
    }
    void init()
    {
        // One test turns the navigator off, so it is turned back on here so that later
        // presentations appear at once.
        e.setNavigatorReady(true);
        e.setDeviceRowContextProvider({});
    }

    void deviceRow_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("usingExitNode");
        QTest::addColumn<bool>("tappable");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<bool>("amber");

        // The row counts as the current device because its deviceID matches currentDeviceID "me",
        // and its subtitle then becomes "This device : " plus the IP.
        QTest::newRow("mine") << R"({"deviceID":"me","ipDevice":"10.0.0.2","deviceInfo":{"name":"Laptop","model":"Linux"}})"
                              << false << false << true << "computer" << "Laptop" << "This device : 10.0.0.2" << "none" << false;
        // With no name and no nickname the title is empty, and the current device using an exit
        // node gets the "usingExitNode" trailing.
        QTest::newRow("mine using exit node") << R"({"deviceID":"me","ipDevice":"10.0.0.2"})"
                                              << false << true << true << "computer" << "" << "This device : 10.0.0.2"
                                              << "usingExitNode" << false;
        // Another device using an exit node shows that trailing only to an admin, as the next row
        // shows; here the nickname becomes the title.
        QTest::newRow("other using exit node, not admin") << R"({"deviceID":"x","ipDevice":"10.0.0.3","nickname":"nick"})"
                                                          << false << true << true << "devices" << "nick" << "10.0.0.3" << "none" << false;
        QTest::newRow("other using exit node, admin") << R"({"deviceID":"x","ipDevice":"10.0.0.3"})"
                                                      << true << true << true << "devices" << "" << "10.0.0.3" << "usingExitNode" << false;
        // A device broadcasting as an exit node gets the hub icon and amber; an exitNode record
        // alone gives the hub icon without amber for an admin, and the model-based icon for anyone
        // else.
        QTest::newRow("broadcasting: amber") << R"({"deviceID":"x","broadcastedAsExitNode":true,"deviceInfo":{"model":"android 14"}})"
                                             << false << false << true << "hub" << "" << "" << "exitCapable" << true;
        QTest::newRow("exit-node record, admin: white") << R"({"deviceID":"x","exitNode":{"publicIp":"1.2.3.4"}})"
                                                        << true << false << true << "hub" << "" << "" << "exitCapable" << false;
        QTest::newRow("exit-node record, not admin") << R"({"deviceID":"x","exitNode":{"publicIp":"1.2.3.4"},"deviceInfo":{"model":"iOS"}})"
                                                     << false << false << true << "smartphone" << "" << "" << "none" << false;
        // The model is matched without regard to case, while a model that only looks similar falls
        // back to the generic "devices" icon.
        QTest::newRow("phone by model, any case") << R"({"deviceID":"x","deviceInfo":{"model":"Pixel ANDROID 14"}})"
                                                  << false << false << true << "smartphone" << "" << "" << "none" << false;
        QTest::newRow("model that only resembles") << R"({"deviceID":"x","deviceInfo":{"model":"andro-id io"}})"
                                                   << false << false << true << "devices" << "" << "" << "none" << false;
        // The vmRegion is matched against a regionName in the regions list to give "Country - ISO"
        // as the title and a flag trailing, which is why this row must not be tappable.
        QTest::newRow("vpn server with region") << R"({"deviceID":"v","isVPN":true,"vmRegion":"eu-west","exitNode":{"publicIp":"5.6.7.8"}})"
                                                << false << false << false << "vpn_lock" << "Germany - DE" << "Exit IP : 5.6.7.8" << "flag" << false;
        // An unknown region falls back to the nickname for the title and to "exitCapable" for the
        // trailing, and with no exit IP the subtitle keeps only its label.
        QTest::newRow("vpn server, unknown region") << R"({"deviceID":"v","isVPN":true,"vmRegion":"nowhere","nickname":"srv"})"
                                                    << false << false << true << "vpn_lock" << "srv" << "Exit IP : " << "exitCapable" << false;
    }
    void deviceRow()
    {
        QFETCH(QString, json);
        QFETCH(bool, admin);
        QFETCH(bool, usingExitNode);
        QFETCH(bool, tappable);
        QFETCH(QString, icon);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, trailing);
        QFETCH(bool, amber);
        // The provider captures the fetched values by copy because deviceRow calls it later, while
        // it builds the row.
        e.setDeviceRowContextProvider([=] {
            DeviceRowContext c;
            c.isNetworkAdmin = admin;
            c.currentDeviceID = "me";
            // Every device is reported as using an exit node or not according to the row, whatever
            // its ID.
            c.isDeviceUsingExitNode = [=](const std::string &) { return usingExitNode; };
            return c;
        });
        const QString regions = QStringLiteral(R"([{"country":"Germany","city":"Frankfurt","isoCode":"DE","regionName":"eu-west"}])");
        const QVariantMap row = e.deviceRow(json, regions, tappable);
        QCOMPARE(row.value("icon").toString(), icon);
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("subtitle").toString(), subtitle);
        QCOMPARE(row.value("trailing").toString(), trailing);
        QCOMPARE(row.value("amber").toBool(), amber);
        // The arrow is shown exactly when the row is tappable.
        QCOMPARE(row.value("arrow").toBool(), tappable);
        if (trailing == QLatin1String("flag"))
            QCOMPARE(row.value("flagIsoCode").toString(), QStringLiteral("DE"));
    }

    void deviceRowUsesSavedName()
    {
        e.setDeviceRowContextProvider([] {
            DeviceRowContext c;
            // The saved name wins over the nickname "n", so the title becomes "saved d1".
            c.savedDeviceName = [](const Device &d) { return QStringLiteral("saved ") + QString::fromStdString(d.deviceID); };
            return c;
        });
        const DeviceRowContent row = e.getListTilePerDevice(device(R"({"deviceID":"d1","nickname":"n"})"), {}, false);
        QCOMPARE(row.title, QStringLiteral("saved d1"));
        // Unparseable device JSON yields an empty map, while unparseable regions JSON still yields
        // a row with the generic icon.
        QVERIFY(e.deviceRow(QStringLiteral("not json"), {}, true).isEmpty());
        QCOMPARE(e.deviceRow(QStringLiteral(R"({"deviceID":"d"})"), QStringLiteral("[garbage"), true).value("icon"), QVariant("devices"));
    }

    void nicknameSheet_data()
    {
        QTest::addColumn<bool>("isUser");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("who");
        QTest::newRow("user") << true << "Add User" << "user";
        QTest::newRow("device") << false << "Add Device" << "device";
    }
    void nicknameSheet()
    {
        QFETCH(bool, isUser);
        QFETCH(QString, title);
        QFETCH(QString, who);
        VirtualTime clock;
        QSignalSpy requested(&e, &Elements::nicknameSheetRequested);
        QList<std::tuple<QObject *, QString, bool>> done;
        // The callback receives the sheet, the entered name and a flag that is expected to be the
        // opposite of isUser.
        e.showEnterUserOrDeviceDetailsBottomSheet(isUser, Elements::NicknameDone([&](QObject *s, const QString &n, bool d) {
            done.append({s, n, d});
        }));
        QCOMPARE(requested.count(), 1);
        const QVariantMap texts = e.nicknameTexts(isUser);
        QCOMPARE(texts.value("title").toString(), title);
        QCOMPARE(texts.value("prompt").toString(), QStringLiteral("Enter a nickname for this ") + who);
        QCOMPARE(texts.value("requiredMessage").toString(),
                 (isUser ? QStringLiteral("User") : QStringLiteral("Device")) + QStringLiteral(" name is required"));

        QObject sheet;
        // An empty name is refused without calling the callback, and the snack bar text is only
        // checked after the clock has run pending work.
        QVERIFY(!e.nicknameConfirm(&sheet, QString()));
        clock.advance(0);
        QCOMPARE(e.snackBar()->text(), QStringLiteral("Please enter a nickname for this ") + who + QLatin1Char('.'));
        QVERIFY(done.isEmpty());
        QVERIFY(e.nicknameConfirm(&sheet, QStringLiteral("Kitchen")));
        // Skipping makes up a ten-character name and passes it to the callback like a confirmed
        // one, so two calls are expected in total.
        const QString skipped = e.nicknameSkip(&sheet);
        QCOMPARE(skipped.size(), 10);
        QCOMPARE(done.size(), 2);
        QCOMPARE(done[0], std::make_tuple(static_cast<QObject *>(&sheet), QStringLiteral("Kitchen"), !isUser));
        QCOMPARE(std::get<1>(done[1]), skipped);
        // The sheet is closed so that the shared singleton does not queue the next test's
        // presentations behind it.
        e.presentationClosed(QStringLiteral("nickname"));
        clock.advance(10000);
    }

    void openUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Elements::UrlResult>("result");
        // Only http and https URLs with a host go to the browser, the app's own scheme raises
        // appLinkActivated, and everything else is refused.
        QTest::newRow("https") << "https://zarvonetworks.net/privacy" << Elements::UrlResult::OpenedInBrowser;
        QTest::newRow("http") << "http://example.org/" << Elements::UrlResult::OpenedInBrowser;
        QTest::newRow("app link") << "zarvonetworks://open/settings" << Elements::UrlResult::HandledInApp;
        QTest::newRow("file") << "file:///etc/passwd" << Elements::UrlResult::Refused;
        QTest::newRow("javascript") << "javascript:alert(1)" << Elements::UrlResult::Refused;
        QTest::newRow("custom scheme") << "ssh://host" << Elements::UrlResult::Refused;
        QTest::newRow("https without host") << "https:///path" << Elements::UrlResult::Refused;
        QTest::newRow("garbage") << "::::" << Elements::UrlResult::Refused;
    }
    void openUrl()
    {
        QFETCH(QString, url);
        QFETCH(Elements::UrlResult, result);
        // The recorder is shared across rows, so its list is cleared before each check.
        desktop.opened.clear();
        QSignalSpy inApp(&e, &Elements::appLinkActivated);
        QCOMPARE(e.openURL(url), result);
        QCOMPARE(desktop.opened.size(), result == Elements::UrlResult::OpenedInBrowser ? 1 : 0);
        QCOMPARE(inApp.count(), result == Elements::UrlResult::HandledInApp ? 1 : 0);
    }

    void clipboard()
    {
        e.copyToClipboard(QStringLiteral("10.0.0.7"));
        QCOMPARE(desktop.clipboard, QStringLiteral("10.0.0.7"));
    }

    void errorDialog()
    {
        bool closedWhenRun = false;
        int runs = 0;
        // The callback records whether the dialog was already hidden when it ran.
        e.showError(QStringLiteral("first"), QStringLiteral("m1"), std::function<void()>([&] {
            ++runs;
            closedWhenRun = !e.errorVisible();
        }));
        QVERIFY(e.errorVisible());
        e.errorOk();
        QCOMPARE(runs, 1);
        QVERIFY(closedWhenRun);  // "OK" closes first, then runs the callback

        // A second alert asked for while one is open follows it.
        e.showError(QStringLiteral("one"), QStringLiteral("m1"), QJSValue());
        // An error asked for while another is open waits, so the first title and message stay on
        // screen until OK is pressed.
        e.showError(QStringLiteral("two"), QStringLiteral("m2"), QJSValue());
        QCOMPARE(e.errorTitle(), QStringLiteral("one"));
        QCOMPARE(e.errorMessage(), QStringLiteral("m1"));
        e.errorOk();
        QCOMPARE(e.errorTitle(), QStringLiteral("two"));
        e.errorOk();
        QVERIFY(!e.errorVisible());
        e.errorOk();  // nothing open: nothing happens
    }

    void loadingDialogIsSingle()
    {
        QSignalSpy changed(&e, &Elements::loadingChanged);
        // The second request is ignored while one is showing, so the text stays "one"; with the
        // extra dismiss also ignored, exactly two change signals are expected (show and hide).
        e.showLoading(QStringLiteral("one"));
        e.showLoading(QStringLiteral("two"));
        QVERIFY(e.loadingShowing());
        QCOMPARE(e.loadingText(), QStringLiteral("one"));
        e.dismissLoading();
        e.dismissLoading();
        QVERIFY(!e.loadingShowing());
        QCOMPARE(changed.count(), 2);
    }

    void descriptionCards()
    {
        const QVariantMap roles = e.descriptionCard(QStringLiteral("roles"));
        const QVariantList leads = roles.value("leads").toList();
        // The roles card has four leads, each split into a prefix and a bold term.
        QCOMPARE(leads.size(), 4);
        QCOMPARE(leads[2].toMap().value("prefix").toString(), QStringLiteral("A "));
        QCOMPARE(leads[2].toMap().value("term").toString(), QStringLiteral("Hub Admin: "));
        // A key missing from the translation table comes back as the key itself.
        QCOMPARE(roles.value("note").toString(), QStringLiteral("user_roles_note"));  // key not in this table
        const QVariantMap hub = e.descriptionCard(QStringLiteral("mirrelHub"));
        QCOMPARE(hub.value("bulletsHeading").toString(), QStringLiteral("Key features"));
        QCOMPARE(hub.value("bullets").toList().size(), 4);
        QCOMPARE(e.descriptionCard(QStringLiteral("lorvaneKey")).value("header").toString(), QStringLiteral("Lorvane Key"));
        // An unknown card kind yields an empty map.
        QVERIFY(e.descriptionCard(QStringLiteral("bogus")).isEmpty());

        QSignalSpy requested(&e, &Elements::descriptionCardRequested);
        e.showZarvoVPNDialog();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toString(), QStringLiteral("zarvoVpn"));
        // The card is closed so that later tests do not wait behind it.
        e.presentationClosed(QStringLiteral("card"));
    }

    void approvalAnswersWhenActivated()
    {
        VirtualTime clock;
        // The check answers "activated" at once, so once virtual time runs, the operation finishes
        // true.
        auto shown = e.showMacSystemExtensionApproval([]() -> QCoro::Task<QString> { co_return QStringLiteral("activated"); },
                                                      []() -> QCoro::Task<void> { co_return; });
        QVERIFY(e.approval()->isOpen());
        clock.advance(2000);
        clock.drain();
        QCOMPARE(QCoro::waitFor(std::move(shown)), true);
    }

    // Dialogs, cards and sheets asked for before the navigator is ready (start-up, splash) wait
    // for it and then come one at a time, in the order asked for; the approval waits for the
    // user's answer like the others. Later requests follow the one on screen.
    void presentationsWaitForNavigatorInOrder()
    {
        VirtualTime clock;
        // The connections die with this object at the end of the test, so their recorders do not
        // outlive the captured locals or fire in later tests on the singleton.
        QObject context;  // the recorders below go with it
        QStringList shown;
        connect(&e, &Elements::confirmDialogRequested, &context, [&](const QString &title) { shown << "confirm " + title; });
        connect(&e, &Elements::descriptionCardRequested, &context, [&](const QString &kind) { shown << "card " + kind; });
        connect(&e, &Elements::nicknameSheetRequested, &context, [&](bool) { shown << QStringLiteral("nickname"); });
        connect(&e, &Elements::bottomSheetRequested, &context,
                [&](const QVariantMap &options) { shown << "sheet " + options.value("title").toString(); });
        connect(&e, &Elements::errorChanged, &context, [&] {
            if (e.errorVisible())
                shown << "error " + e.errorTitle();
        });
        connect(e.approval(), &ApprovalController::openChanged, &context, [&] {
            if (e.approval()->isOpen())
                shown << QStringLiteral("approval");
        });
        int checks = 0;
        // The check counts its runs and always answers "needsApproval", so the approval never
        // finishes by itself and needs the user's answer.
        const auto check = [&checks]() -> QCoro::Task<QString> {
            ++checks;
            co_return QStringLiteral("needsApproval");
        };

        e.setNavigatorReady(false);
        e.confirmDialog(QJSValue(), QStringLiteral("Remove?"));
        e.showRolesDescriptionDialog();
        e.showError(QStringLiteral("Oops"), QStringLiteral("m"), std::function<void()>());
        auto approval = e.showMacSystemExtensionApproval(check, []() -> QCoro::Task<void> { co_return; });
        e.showEnterUserOrDeviceDetailsBottomSheet(true, Elements::NicknameDone());
        e.showBottomSheet({{QStringLiteral("title"), QStringLiteral("Name")}}, Elements::SheetSubmit());
        // Five seconds of virtual time pass with nothing shown, the approval unfinished and its
        // check never run.
        clock.advance(5000);  // the splash
        QVERIFY(shown.isEmpty());
        QVERIFY(!approval.isReady());
        QCOMPARE(checks, 0);

        // Making the navigator ready shows only the first request at once; each later one waits
        // for the previous to be closed.
        e.setNavigatorReady(true);
        QCOMPARE(shown, QStringList{"confirm Remove?"});
        // Closing a kind that is not on screen leaves the queue unchanged.
        e.presentationClosed(QStringLiteral("card"));  // not the one on screen: ignored
        QCOMPARE(shown.size(), 1);
        e.presentationClosed(QStringLiteral("confirm"));
        QCOMPARE(shown.last(), QStringLiteral("card roles"));
        e.presentationClosed(QStringLiteral("card"));
        QCOMPARE(shown.last(), QStringLiteral("error Oops"));
        // A request made while others wait goes to the end of the queue, so it appears last.
        e.showZarvoVPNDialog();  // asked for while others wait: after them
        e.errorOk();
        // The approval is next but only opens after the clock runs pending work.
        clock.advance(0);  // the waiting approval resumes from the event loop
        QCOMPARE(shown.last(), QStringLiteral("approval"));
        clock.advance(10000);  // the user takes their time
        QVERIFY(!approval.isReady());
        // While open, the approval has run its check at least once and still waits.
        QVERIFY(checks > 0);
        // Cancelling finishes the operation with false and brings up the next queued item, the
        // nickname sheet.
        e.approvalCancel();
        QCOMPARE(QCoro::waitFor(std::move(approval)), false);
        QCOMPARE(shown.last(), QStringLiteral("nickname"));
        e.presentationClosed(QStringLiteral("nickname"));
        QCOMPARE(shown.last(), QStringLiteral("sheet Name"));
        e.presentationClosed(QStringLiteral("sheet"));
        QCOMPARE(shown.last(), QStringLiteral("card zarvoVpn"));
        e.presentationClosed(QStringLiteral("card"));
        // Seven presentations in total: confirm, roles card, error, approval, nickname, sheet and
        // the last card.
        QCOMPARE(shown.size(), 7);
    }

    // The bottom sheet's button: a blank field is refused when a value is required; otherwise
    // onSubmit gets the text and its answer false keeps the sheet open.
    void bottomSheetSubmit_data()
    {
        QTest::addColumn<QString>("required");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withHandler");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("submitted");
        // With a required message set, a text of only spaces counts as blank: the sheet stays open
        // and the handler is not called.
        QTest::newRow("required, blank") << "display_name_is_required" << "  " << true << false << QStringList{};
        QTest::newRow("required, given") << "display_name_is_required" << "Home" << true << true << QStringList{"Home"};
        // An empty required message makes the field optional, so even an empty text reaches the
        // handler.
        QTest::newRow("optional, empty") << "" << "" << true << true << QStringList{""};
        // The handler returns false for "keep", which keeps the sheet open.
        QTest::newRow("handler answers false") << "" << "keep" << true << false << QStringList{"keep"};
        // Without a handler, submitting closes the sheet and nothing is recorded.
        QTest::newRow("no handler") << "" << "x" << false << true << QStringList{};
    }
    void bottomSheetSubmit()
    {
        QFETCH(QString, required);
        QFETCH(QString, text);
        QFETCH(bool, withHandler);
        QFETCH(bool, closes);
        QFETCH(QStringList, submitted);
        QJSEngine js;
        // A global JS array collects each text the handler receives, for comparison after the
        // submit.
        js.globalObject().setProperty(QStringLiteral("seen"), js.newArray());
        const QJSValue handler = withHandler
                                     ? js.evaluate(QStringLiteral("(function(t) { seen.push(t); return t !== 'keep' })"))
                                     : QJSValue();
        QSignalSpy requested(&e, &Elements::bottomSheetRequested);
        e.showBottomSheet({{QStringLiteral("requiredMessage"), required}, {QStringLiteral("text"), text}}, handler);
        QCOMPARE(requested.count(), 1);
        // The options map is passed through in the signal, so the sheet opens with the given text.
        QCOMPARE(requested.first().first().toMap().value("text").toString(), text);
        QCOMPARE(e.bottomSheetSubmit(text), closes);
        QCOMPARE(js.globalObject().property(QStringLiteral("seen")).toVariant().toStringList(), submitted);
        // The sheet is closed so that the next row's request is shown immediately instead of
        // queued.
        e.presentationClosed(QStringLiteral("sheet"));
    }
};

QTEST_MAIN(TstElements)
#include "tst_elements.moc"
