// The current network, the map of this device's networks and the per-network certificates.
#include "app/state/appstate.h"
#include "app/state/storedtext.h"
#include "app/storage/stores.h"
#include "core/crypto/envelope.h"
#include "core/models/json_fields.h"

namespace zarvo {

namespace {
using Json = nlohmann::ordered_json;

// A stored record: found, non-empty, Base64 of a JSON text the record reader accepts. A failed
// read gives nullopt too; the store layer then keeps the item from being overwritten.
template <typename Record>
std::optional<Record> decodeRecord(const StoreRead &stored)
{
    // An absent item, a failed read and an empty value all give nullopt alike, so callers cannot
    // tell them apart.
    if (!stored.isFound() || stored.value().isEmpty())
        return std::nullopt;
    const auto text = storedtext::decode(stored.value());
    if (!text)
        return std::nullopt;
    // Whether the decoded text forms a valid record is left to the record type's own reader.
    return Record::fromJsonText(*text);
}
}  // namespace

QCoro::Task<bool> saveCurrentNetwork(ZarvoNetworkModel network)
{
    // The store is written first and memory changed only after success, so the current network
    // matches what was stored.
    const bool saved = co_await saveToSecureStore(storekeys::networkData, storedtext::encode(network.toJsonText()));
    if (!saved)
        co_return false;
    AppState::setUserCurrentNetwork(std::move(network));
    co_return true;
}

QCoro::Task<bool> saveCurrentNetworkWithNetworkSetupResponse(NetworkSetupResponse response)
{
    ZarvoNetworkModel network;
    network.networkID = response.networkID;
    network.deviceID = response.deviceID;
    // The response's network name becomes the friendly name; the response itself is moved in last,
    // after its fields were copied.
    network.friendlyName = response.networkName;
    network.networkSetupResponse = std::move(response);
    co_return co_await saveCurrentNetwork(std::move(network));
}

QCoro::Task<std::optional<ZarvoNetworkModel>> getUserNetworkStoredData()
{
    // When nothing usable is stored, the current network is left as it was.
    auto network = decodeRecord<ZarvoNetworkModel>(co_await getFromSecureStore(storekeys::networkData));
    if (network)
        AppState::setUserCurrentNetwork(network);
    co_return network;
}

QCoro::Task<bool> saveNetworkForNetworkID(std::string networkID, ZarvoNetworkModel network)
{
    const QString key = storekeys::networkItemKey(networkID);
    const bool saved = co_await saveToSecureStore(key, storedtext::encode(network.toJsonText()));
    if (!saved)
        co_return false;
    // Reading the item back makes the map hold exactly what the store returns; a write that
    // succeeded but reads back absent or unreadable gives false and leaves the map unchanged.
    auto readBack = decodeRecord<ZarvoNetworkModel>(co_await getFromSecureStore(key));
    if (!readBack)
        co_return false;
    AppState::userNetworkMap.set(networkID, std::move(*readBack));
    // A failed map save still leaves the in-memory map updated, so memory and the stored map can
    // then differ.
    co_return co_await saveNetworkMap();
}

QCoro::Task<bool> saveNetworkMap()
{
    const Json map = jsonf::recordMapToJson(AppState::userNetworkMap);
    co_return co_await saveToSecureStore(storekeys::userNetworkMapKey, storedtext::encode(jsonf::dump(map)));
}

QCoro::Task<bool> removeNetworkForNetworkID(std::string networkID)
{
    // When the deletion fails, neither the map in memory nor the stored map is touched.
    const bool deleted = co_await deleteFromSecureStore(storekeys::networkItemKey(networkID));
    if (!deleted)
        co_return false;
    // The entry is erased before the map is saved; if that save fails, memory lacks the entry
    // while the stored map still has it.
    AppState::userNetworkMap.erase(networkID);
    co_return co_await saveNetworkMap();
}

QCoro::Task<bool> loadNetworkMap()
{
    const StoreRead stored = co_await getFromSecureStore(storekeys::userNetworkMapKey);
    if (!stored.isFound() || stored.value().isEmpty())
        co_return false;
    const auto json = storedtext::decodeObject(stored.value());
    if (!json)
        co_return false;
    OrderedMap<ZarvoNetworkModel> loaded;
    // Entries are collected into a separate map, so one unreadable entry rejects the whole stored
    // map and AppState keeps its previous one.
    for (const auto &[networkID, value] : json->items()) {
        auto network = ZarvoNetworkModel::fromJson(value);
        if (!network)
            co_return false;
        loaded.set(networkID, std::move(*network));
    }
    AppState::userNetworkMap = std::move(loaded);
    co_return true;
}

QCoro::Task<bool> saveCertForNetworkID(SignedZarvoObject certificate, std::string networkID)
{
    const QString key = storekeys::certItemKey(networkID);
    const bool saved = co_await saveToSecureStore(key, storedtext::encode(certificate.toJsonText()));
    if (!saved)
        co_return false;
    auto readBack = decodeRecord<SignedZarvoObject>(co_await getFromSecureStore(key));
    if (!readBack)
        co_return false;
    // Only the per-network item is written; unlike the network map, the certificate map itself is
    // not stored.
    AppState::userCertsMap.set(networkID, std::move(*readBack));
    co_return true;
}

std::string getDeviceIDFromCert(const SignedZarvoObject &certificate)
{
    const auto decoded = getZarvoCertificateFromCert(certificate);
    // Both an unreadable certificate and one without a device ID give the empty text.
    return decoded && decoded->deviceID ? *decoded->deviceID : std::string();
}

}  // namespace zarvo
