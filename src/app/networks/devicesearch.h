#pragma once
// The device search's text filter, shared by the search screen, the exit-node picker and the CLI.
// A device stays listed when its nickname, its address or its saved name (getUserSavedDeviceName),
// each lower-cased (full Unicode, NLUUtils::toLower), contains the lower-cased query; an empty
// query keeps every device.
#include "core/models/device.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

class DeviceSearch
{
public:
    // Whether the address is lower-cased as well (the search screen does; the exit-node picker
    // compares the address as it is).
    enum class Address { lowerCased, asIs };

    // Lower-cases the three texts of every device once; the devices' saved names are read now.
    explicit DeviceSearch(const std::vector<Device> &devices, Address address = Address::lowerCased);

    // The positions, in list order, of the devices that match the query.
    std::vector<std::size_t> matches(std::string_view query) const;
    std::size_t size() const { return m_texts.size(); }

private:
    struct Texts {
        std::string nickname;
        std::string address;
        std::string savedName;
    };
    std::vector<Texts> m_texts;
};

// The devices that match the query, in list order.
std::vector<Device> filterDevices(const std::vector<Device> &devices, std::string_view query,
                                  DeviceSearch::Address address = DeviceSearch::Address::lowerCased);

}  // namespace zarvo
