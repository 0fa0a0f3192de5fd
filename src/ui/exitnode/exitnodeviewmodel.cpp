/*
 * Implements the exit-node picker. open snapshots the target's card and its candidates from
 * AppState. rebuildRows turns each candidate into a row and applies the current query. choose
 * sends the picked candidate through m_services. m_candidates feeds the rows, the search and the
 * choice, so a device-list change is seen only on the next open. m_progress blocks a second choice
 * while one is in flight.
 */
#include "ui/exitnode/exitnodeviewmodel.h"

#include "app/api/apicaller.h"
#include "app/bus/notificationcenter.h"
#include "app/networks/exitnodecandidates.h"
#include "app/state/appstate.h"
#include "app/tunnel/tunnelutils.h"
#include "app/util/translations.h"
#include "ui/kit/elements.h"
#include "ui/shell/notify.h"

#include <QPointer>

namespace zarvo {

// The default services call the shared API client and the tunnel utilities; setServices can
// replace them.
ExitNodeServices ExitNodeServices::app()
{
    ExitNodeServices s;
    s.useExitNode = [](std::string exitNodeDeviceID, std::string deviceID) {
        return ApiCaller::shared().useExitNode(std::move(exitNodeDeviceID), std::move(deviceID));
    };
    s.updateToShowUsingExitNode = [] { return Utils::updateToShowUsingExitNode(); };
    return s;
}

ExitNodeViewModel::ExitNodeViewModel(QObject *parent) : QObject(parent), m_services(ExitNodeServices::app()) {}

ExitNodeViewModel::~ExitNodeViewModel() = default;

void ExitNodeViewModel::open(const QString &targetDeviceID)
{
    m_target = targetDeviceID.toStdString();
    // A local copy of the list, so target points into this vector and is only used inside open.
    const std::vector<Device> devices = AppState::currentDeviceList ? AppState::currentDeviceList->devices : std::vector<Device>{};
    const Device *target = nullptr;
    // The loop does not stop at the first match, so with duplicate IDs the last one wins.
    for (const Device &device : devices)
        if (device.deviceID == m_target)
            target = &device;
    // The card falls back to "unknown" with an empty address when the target is not listed. A
    // non-empty nickname is preferred over the reported device name.
    m_targetName = getString(QStringLiteral("unknown"));
    m_targetAddress.clear();
    if (target) {
        if (target->nickname && !target->nickname->empty())
            m_targetName = QString::fromStdString(*target->nickname);
        else if (target->deviceInfo && target->deviceInfo->name && !target->deviceInfo->name->empty())
            m_targetName = QString::fromStdString(*target->deviceInfo->name);
        // A trailing space follows the address. For this device, " - " and the "this_device" text
        // are appended after it.
        m_targetAddress = QString::fromStdString(target->ipDevice.value_or(std::string())) + QStringLiteral(" ");
        if (isThisMyDevice(*target))
            m_targetAddress += QStringLiteral(" - ") + getString(QStringLiteral("this_device"));
    }
    m_candidates = exitNodeCandidates(devices, isNetworkAdmin(), m_target);
    // The search is rebuilt over the new candidates, replacing the one built for the previous
    // list.
    m_search = std::make_unique<DeviceSearch>(m_candidates, DeviceSearch::Address::asIs);
    rebuildRows();
}

void ExitNodeViewModel::rebuildRows()
{
    std::vector<DeviceRowsModel::Row> rows;
    rows.reserve(m_candidates.size());
    for (const Device &device : m_candidates)
        rows.push_back({device.deviceID, Elements::instance().getListTilePerDevice(device, AppState::allVMRegions, true).toVariantMap()});
    m_rows.setRows(std::move(rows));
    // Rows are set first; the current query then picks which row indices are shown.
    m_rows.show(m_search ? m_search->matches(m_query.toStdString()) : std::vector<std::size_t>{});
    emit changed();
}

void ExitNodeViewModel::setQuery(const QString &text)
{
    if (text == m_query)
        return;
    m_query = text;
    // Typing only changes the shown subset; rows are not rebuilt.
    m_rows.show(m_search ? m_search->matches(m_query.toStdString()) : std::vector<std::size_t>{});
    emit changed();
}

void ExitNodeViewModel::setProgress(bool on)
{
    m_progress = on;
    emit changed();
}

void ExitNodeViewModel::showMessage(const QString &text)
{
    Elements::instance().showSnackBar(text);
    emit messageShown(text);
}

QCoro::Task<void> ExitNodeViewModel::choose(std::string exitNodeDeviceID)
{
    QPointer<ExitNodeViewModel> self(this);
    // A tap while a choice is running is ignored.
    if (m_progress)
        co_return;
    const Device *found = nullptr;
    for (const Device &device : m_candidates)
        if (device.deviceID == exitNodeDeviceID)
            found = &device;
    // An ID that is not among the candidates taken at open is ignored, with no message.
    if (!found)
        co_return;
    // Copied because open can replace m_candidates while this coroutine is suspended, which would
    // leave found dangling.
    const Device exitNode = *found;
    setProgress(true);
    if (!AppState::userCurrentNetwork) {
        setProgress(false);
        co_return;
    }
    // The role that offered the candidate is checked again now: another device's exit node is a
    // network admin's choice, and an exit node that is not broadcast is offered only to one.
    const bool forThisDevice = AppState::userCurrentNetwork->deviceID.value_or(std::string()) == m_target;
    // For example, a non-admin picking for another device fails the first test. A candidate that
    // no longer qualifies under the current role fails the second.
    if ((!forThisDevice && !isNetworkAdmin()) || !isExitNodeCandidate(exitNode, isNetworkAdmin(), m_target)) {
        setProgress(false);
        showMessage(getString(QStringLiteral("no_permission_for_action")));
        co_return;
    }
    // The name is taken before the await, so both the success and the failure messages use it.
    const QString name = QString::fromStdString(getUserSavedDeviceName(exitNode));
    const bool used = co_await m_services.useExitNode(exitNode.deviceID, m_target);
    // The view model may be destroyed during the request; after that no member is touched.
    if (!self)
        co_return;
    if (used) {
        // Awaited before rebuildRows, so the rows are rebuilt only after the update has finished.
        co_await m_services.updateToShowUsingExitNode();
        if (!self)
            co_return;
        rebuildRows();
        showMessage(name + QStringLiteral(" ") + getString(QStringLiteral("is_acting_as_exit_node")));
        postNotification(Notifications::syncAllNotification);
        emit closeRequested();
        // A receiver of closeRequested may destroy the view model, so self is checked again before
        // setProgress.
        if (!self)
            co_return;
    } else {
        // The message joins "failed_to_use", the name and "as_exit_node" with spaces, then adds a
        // comma and "please_try_again".
        showMessage(getString(QStringLiteral("failed_to_use")) + QStringLiteral(" ") + name + QStringLiteral(" ")
                    + getString(QStringLiteral("as_exit_node")) + QStringLiteral(", ")
                    + getString(QStringLiteral("please_try_again")));
    }
    // Reached on both success and failure: progress ends and the rows are rebuilt.
    setProgress(false);
    rebuildRows();
}

}  // namespace zarvo
