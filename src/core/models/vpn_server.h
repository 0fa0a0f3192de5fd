#pragma once
// Cloud regions for personal VPN servers, and the server record returned when one is started.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

struct CountryRegionModel {
    std::optional<std::string> country;
    std::vector<std::string> cities;  // holds the one city name given under "city"
    std::string isoCode;              // two-letter country code
    std::string regionName;           // the identifier sent to start a server

    // Required: "city", "isoCode", "regionName" (texts).
    static std::optional<CountryRegionModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<CountryRegionModel> fromJsonText(std::string_view text);
    // Keys in order "country", "city" (the first city, null when none), "isoCode", "regionName".
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const CountryRegionModel &) const = default;
};

struct VirtualMachine {
    std::optional<std::string> command;
    std::optional<std::string> country;
    std::optional<std::string> createdAt;  // text form of whatever value arrived
    std::optional<std::string> deviceID;
    std::optional<std::string> networkID;
    std::optional<std::string> publicIP;
    std::optional<std::string> region;
    std::optional<std::string> status;
    std::optional<std::string> updatedAt;  // text form of whatever value arrived
    std::optional<std::string> vmID;
    std::optional<std::string> zone;

    // No key is required.
    static std::optional<VirtualMachine> fromJson(const nlohmann::ordered_json &j);
    static std::optional<VirtualMachine> fromJsonText(std::string_view text);
    // All eleven keys in the order above; null for absent values.
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const VirtualMachine &) const = default;
};

}  // namespace zarvo
