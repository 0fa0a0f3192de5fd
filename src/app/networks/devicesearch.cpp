/*
 * Filters devices by substring: the constructor lower-cases each device's nickname, address and
 * saved name once into m_texts, and matches compares a lower-cased query against them, so one
 * DeviceSearch can answer many queries over the same list.
 */
#include "app/networks/devicesearch.h"

#include "app/state/appstate.h"
#include "core/assistant/nlu_utils.h"

namespace zarvo {

DeviceSearch::DeviceSearch(const std::vector<Device> &devices, Address address)
{
    m_texts.reserve(devices.size());
    for (const Device &device : devices) {
        // A device without an address or nickname contributes an empty text, which never contains
        // a non-empty query.
        const std::string ip = device.ipDevice.value_or(std::string());
        m_texts.push_back({NLUUtils::toLower(device.nickname.value_or(std::string())),
                           address == Address::lowerCased ? NLUUtils::toLower(ip) : ip,
                           NLUUtils::toLower(getUserSavedDeviceName(device))});
    }
}

std::vector<std::size_t> DeviceSearch::matches(std::string_view query) const
{
    std::vector<std::size_t> found;
    found.reserve(m_texts.size());
    if (query.empty()) {
        for (std::size_t i = 0; i < m_texts.size(); ++i)
            found.push_back(i);
        return found;
    }
    const std::string lowered = NLUUtils::toLower(query);
    // The query is always lower-cased, so with Address::asIs an address holding upper-case letters
    // can match only where its text is already lower case.
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        const Texts &t = m_texts[i];
        if (t.nickname.find(lowered) != std::string::npos || t.address.find(lowered) != std::string::npos
            || t.savedName.find(lowered) != std::string::npos)
            found.push_back(i);
    }
    return found;
}

std::vector<Device> filterDevices(const std::vector<Device> &devices, std::string_view query, DeviceSearch::Address address)
{
    std::vector<Device> kept;
    for (const std::size_t i : DeviceSearch(devices, address).matches(query))
        kept.push_back(devices[i]);
    return kept;
}

}  // namespace zarvo
