#pragma once
// The exit-node picker (ExitNodeScreen) for a target device, the device that will use the exit
// node: the candidates taken when the screen opens, a search over them once there are more than
// five, and the choice sent as "useExitNode".
#include "app/networks/devicesearch.h"
#include "ui/search/devicerowsmodel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarvo {

// What the picker needs from the services; the default is the App's own (tests install fakes).
struct ExitNodeServices {
    std::function<QCoro::Task<bool>(std::string exitNodeDeviceID, std::string deviceID)> useExitNode;
    std::function<QCoro::Task<void>()> updateToShowUsingExitNode;

    static ExitNodeServices app();
};

class ExitNodeViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString targetName READ targetName NOTIFY changed)
    Q_PROPERTY(QString targetAddress READ targetAddress NOTIFY changed)
    Q_PROPERTY(bool progress READ progress NOTIFY changed)
    Q_PROPERTY(bool searchVisible READ searchVisible NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(zarvo::DeviceRowsModel *candidates READ candidates CONSTANT)
public:
    // The search field is shown above this many candidates.
    static constexpr int kSearchAbove = 5;

    explicit ExitNodeViewModel(QObject *parent = nullptr);
    ~ExitNodeViewModel() override;

    void setServices(ExitNodeServices services) { m_services = std::move(services); }

    QString targetName() const { return m_targetName; }
    QString targetAddress() const { return m_targetAddress; }
    bool progress() const { return m_progress; }
    bool searchVisible() const { return m_candidates.size() > std::size_t(kSearchAbove); }
    QString query() const { return m_query; }
    void setQuery(const QString &text);
    bool empty() const { return m_rows.rowCount() == 0; }
    DeviceRowsModel *candidates() { return &m_rows; }
    const std::vector<Device> &candidateDevices() const { return m_candidates; }

    // Opening for the target: its card and the candidates from AppState::currentDeviceList.
    Q_INVOKABLE void open(const QString &targetDeviceID);
    // A candidate was tapped.
    Q_INVOKABLE void select(const QString &exitNodeDeviceID) { choose(exitNodeDeviceID.toStdString()); }
    QCoro::Task<void> choose(std::string exitNodeDeviceID);

signals:
    void changed();
    // The exit node is in use: the screen closes.
    void closeRequested();
    // A snack bar the screen showed (also given to the kit's snack bar).
    void messageShown(const QString &text);

private:
    void rebuildRows();
    void setProgress(bool on);
    void showMessage(const QString &text);

    ExitNodeServices m_services;
    std::string m_target;
    QString m_targetName;
    QString m_targetAddress;
    std::vector<Device> m_candidates;
    std::unique_ptr<DeviceSearch> m_search;
    DeviceRowsModel m_rows;
    QString m_query;
    bool m_progress = false;
};

}  // namespace zarvo
