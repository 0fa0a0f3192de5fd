// This device's identifier, AES password and own record.
#include "app/keys/keys.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "core/text/random_codes.h"

#include <QFile>
#include <QSysInfo>

namespace zarvo {

namespace {
constexpr std::size_t kSecretLength = 32;

// The hardware model: the DMI product name, or the CPU architecture when the machine has none
// (virtual machines without DMI, ARM boards).
QString hardwareModel()
{
    QFile file(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromUtf8(file.read(256)).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QSysInfo::currentCpuArchitecture();
}

// The operating-system release: the distribution's pretty name ("Debian GNU/Linux 12 (bookworm)"),
// or the kernel version when that is unknown.
QString osRelease()
{
    const QString pretty = QSysInfo::prettyProductName();
    return pretty.isEmpty() ? QSysInfo::kernelVersion() : pretty;
}
}  // namespace

// The cached values are returned as explicit copies: QCoro's promise moves from an lvalue handed
// to co_return, which would empty the cache.
QCoro::Task<std::string> getDeviceID()
{
    if (AppState::thisDevice)
        co_return std::string(AppState::thisDevice->deviceID);
    const StoreRead stored = co_await getFromSecureStore(storekeys::deviceKey);
    if (stored.isFailed())
        co_return std::string();
    if (stored.isAbsent()) {
        std::string id = generateRandomCode(kSecretLength);
        co_await saveToSecureStore(storekeys::deviceKey, QString::fromStdString(id));
        co_return id;
    }
    std::string id = stored.value().toStdString();
    if (AppState::userCurrentNetwork)
        AppState::userCurrentNetwork->deviceID = id;
    co_return id;
}

QCoro::Task<std::string> getDeviceAESPassword()
{
    if (AppState::cachedDeviceAESPassword)
        co_return std::string(*AppState::cachedDeviceAESPassword);
    const StoreRead stored = co_await getFromSecureStore(storekeys::aesUserPassword);
    if (stored.isFailed())
        co_return std::string();
    if (stored.isFound()) {
        AppState::cachedDeviceAESPassword = stored.value().toStdString();
        co_return std::string(*AppState::cachedDeviceAESPassword);
    }
    std::string password = generateRandomCode(kSecretLength);
    const bool saved = co_await saveToSecureStore(storekeys::aesUserPassword, QString::fromStdString(password));
    if (saved)
        AppState::cachedDeviceAESPassword = password;
    co_return password;
}

DeviceInfo thisDeviceInfo()
{
    DeviceInfo info;
    info.name = "Linux";
    info.model = (QStringLiteral("linux - ") + hardwareModel() + QStringLiteral(" - ") + osRelease()).toStdString();
    return info;
}

QCoro::Task<ThisDeviceResult> loadThisDeviceAsync()
{
    if (AppState::thisDevice)
        co_return ThisDeviceResult{AppState::thisDevice, {}};
    std::string deviceID = co_await getDeviceID();
    if (deviceID.empty())
        co_return ThisDeviceResult{std::nullopt, deviceIDUnreadableError};
    const auto keys = co_await getUserCurveKeys();
    if (!keys)
        co_return ThisDeviceResult{std::nullopt, curveKeysNotFoundError};
    Device device;
    device.deviceID = std::move(deviceID);
    device.deviceInfo = thisDeviceInfo();
    device.isUser = false;
    device.edPubKey = keys->edPubKey;
    device.wgPubKey = keys->wgPubKey;
    device.broadcastedAsExitNode = false;
    device.isVPN = false;
    device.isNetworkAdmin = false;
    AppState::thisDevice = device;
    co_return ThisDeviceResult{std::move(device), {}};
}

}  // namespace zarvo
