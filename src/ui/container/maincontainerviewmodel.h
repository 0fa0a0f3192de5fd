#pragma once
// The main container (NetworkContainerScreen): three tabs under one bar (the networks page, the
// VPN tab, the settings), created when first shown and then kept alive together.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace zarvo {

class MainContainerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    // "avatar" (AvatarZarvoVpnScreen) or "zarvo" (ZarvoVPNScreen, also before the type is read).
    Q_PROPERTY(QString vpnScreen READ vpnScreen NOTIFY vpnScreenChanged)
    // Grows on every "vpnTypeWasChangedNotification": the VPN tab is built anew.
    Q_PROPERTY(int vpnGeneration READ vpnGeneration NOTIFY vpnScreenChanged)
    Q_PROPERTY(int settingsBadge READ settingsBadge NOTIFY rebuilt)
    Q_PROPERTY(bool started READ started NOTIFY currentIndexChanged)
public:
    explicit MainContainerViewModel(QObject *parent = nullptr);
    ~MainContainerViewModel() override;

    int currentIndex() const { return m_index; }
    QString vpnScreen() const { return m_vpnScreen; }
    int vpnGeneration() const { return m_vpnGeneration; }
    int settingsBadge() const;
    bool started() const { return m_selectedOnce; }

    // Reads the tab once (getCurrentTab) and selects it; subscribes to the container's notifications.
    Q_INVOKABLE void start();
    QCoro::Task<void> startAsync();
    // A tap on the bar: posts the tab's notification, sets the tab in memory (not stored), reports
    // user activity. The view drops keyboard focus first.
    Q_INVOKABLE void tabTapped(int index);

signals:
    void currentIndexChanged();
    void vpnScreenChanged();
    void rebuilt();

private:
    void setIndex(int index);
    QCoro::Task<void> readVpnType(bool rebuildTab);

    int m_index = 0;
    bool m_selectedOnce = false;
    bool m_starting = false;
    QString m_vpnScreen = QStringLiteral("zarvo");
    int m_vpnGeneration = 0;
};

}  // namespace zarvo
