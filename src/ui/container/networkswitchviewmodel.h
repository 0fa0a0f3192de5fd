#pragma once
// The network switch dialog (NetworkSwitchDialog) and its display-name sheet: one shared
// instance with a showing flag. A request while the dialog is open is ignored.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace zarvo {

class NetworkSwitchViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(QString currentInitial READ currentInitial NOTIFY changed)
    // The other networks, in the map's order: {networkID, name, initial}.
    Q_PROPERTY(QVariantList others READ others NOTIFY changed)
    Q_PROPERTY(bool sheetShowing READ sheetShowing NOTIFY changed)
    Q_PROPERTY(QString sheetText READ sheetText NOTIFY changed)
    Q_PROPERTY(QString sheetError READ sheetError NOTIFY changed)
public:
    static NetworkSwitchViewModel &instance();
    static NetworkSwitchViewModel *create(QQmlEngine *, QJSEngine *);

    bool showing() const { return m_showing; }
    bool switching() const { return m_switching; }
    QString currentName() const;
    QString currentInitial() const;
    QVariantList others() const;
    bool sheetShowing() const { return m_sheetShowing; }
    QString sheetText() const { return m_sheetText; }
    QString sheetError() const { return m_sheetError; }

    // showSwitchNetwork: opens the dialog; false (ignored) while it is already open.
    Q_INVOKABLE bool showSwitchNetwork();
    Q_INVOKABLE void close();
    // A row: the network becomes current; its tunnel starts when it has a configuration.
    Q_INVOKABLE void selectNetwork(const QString &networkID);
    QCoro::Task<void> selectNetworkAsync(QString networkID);
    // "edit_display_name": closes the dialog and opens the sheet prefilled with the friendly name.
    Q_INVOKABLE void editDisplayName();
    // "save": an empty (or blank) name is refused with "display_name_is_required"; otherwise the
    // name is stored and the sheet closes.
    Q_INVOKABLE void saveDisplayName(const QString &text);
    QCoro::Task<bool> saveDisplayNameAsync(QString text);
    Q_INVOKABLE void closeSheet();
    // "leave": closes the dialog and asks for the leave confirmation.
    Q_INVOKABLE void leave();
    // The last row: closes the dialog and opens the joining screen.
    Q_INVOKABLE void joinAnother();

    // Back to a closed dialog and sheet (tests).
    void resetForTests();

signals:
    void changed();
    void leaveRequested();
    void joinAnotherRequested();

private:
    explicit NetworkSwitchViewModel(QObject *parent = nullptr);
    void setShowing(bool showing);

    bool m_showing = false;
    bool m_switching = false;
    bool m_sheetShowing = false;
    QString m_sheetText;
    QString m_sheetError;
};

}  // namespace zarvo
