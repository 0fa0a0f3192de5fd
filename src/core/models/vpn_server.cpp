/*
 * Converts cloud region entries and VPN server records between JSON and their structs. A region
 * entry must carry "city", "isoCode" and "regionName", while every server field is optional and is
 * written back as null when absent. Both readers check the shared reader once after all fields, so
 * a single failed read refuses the whole record.
 */
#include "core/models/vpn_server.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<CountryRegionModel> CountryRegionModel::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    CountryRegionModel m;
    m.country = r.optText("country");
    // The single "city" text becomes a one-element list; toJson writes only the first element
    // back, so any further cities added to the list do not survive a round trip.
    m.cities = {r.text("city")};
    m.isoCode = r.text("isoCode");
    m.regionName = r.text("regionName");
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<CountryRegionModel> CountryRegionModel::fromJsonText(std::string_view text)
{
    return jsonf::fromText<CountryRegionModel>(text);
}

Json CountryRegionModel::toJson() const
{
    Json j = Json::object();
    j["country"] = jsonf::nullable(country);
    // An empty list writes null rather than leaving the key out.
    j["city"] = cities.empty() ? Json(nullptr) : Json(cities.front());
    j["isoCode"] = isoCode;
    j["regionName"] = regionName;
    return j;
}

std::string CountryRegionModel::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<VirtualMachine> VirtualMachine::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    VirtualMachine m;
    m.command = r.optText("command");
    m.country = r.optText("country");
    // The two timestamps use anyText rather than optText, unlike every other field of this record.
    m.createdAt = r.anyText("createdAt");
    m.deviceID = r.optText("deviceID");
    m.networkID = r.optText("networkID");
    m.publicIP = r.optText("publicIP");
    m.region = r.optText("region");
    m.status = r.optText("status");
    m.updatedAt = r.anyText("updatedAt");
    m.vmID = r.optText("vmID");
    m.zone = r.optText("zone");
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<VirtualMachine> VirtualMachine::fromJsonText(std::string_view text) { return jsonf::fromText<VirtualMachine>(text); }

Json VirtualMachine::toJson() const
{
    Json j = Json::object();
    j["command"] = jsonf::nullable(command);
    j["country"] = jsonf::nullable(country);
    j["createdAt"] = jsonf::nullable(createdAt);
    j["deviceID"] = jsonf::nullable(deviceID);
    j["networkID"] = jsonf::nullable(networkID);
    j["publicIP"] = jsonf::nullable(publicIP);
    j["region"] = jsonf::nullable(region);
    j["status"] = jsonf::nullable(status);
    j["updatedAt"] = jsonf::nullable(updatedAt);
    j["vmID"] = jsonf::nullable(vmID);
    j["zone"] = jsonf::nullable(zone);
    return j;
}

std::string VirtualMachine::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
