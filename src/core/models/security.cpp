#include "core/models/security.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<CurveKeyModel> CurveKeyModel::fromJson(const Json &j)
{
    auto privateKey = jsonf::text(j, "privateKey");
    auto wgPubKey = jsonf::text(j, "wgPubKey");
    auto edPubKey = jsonf::text(j, "edPubKey");
    if (!privateKey || !wgPubKey || !edPubKey)
        return std::nullopt;
    return CurveKeyModel{*privateKey, *wgPubKey, *edPubKey};
}

std::optional<CurveKeyModel> CurveKeyModel::fromJsonText(std::string_view text)
{
    auto j = jsonf::parse(text);
    return j ? fromJson(*j) : std::nullopt;
}

Json CurveKeyModel::toJson() const
{
    Json j = Json::object();
    j["privateKey"] = privateKey;
    j["wgPubKey"] = wgPubKey;
    j["edPubKey"] = edPubKey;
    return j;
}

std::string CurveKeyModel::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<SignedZarvoObject> SignedZarvoObject::fromJson(const Json &j)
{
    auto data = jsonf::text(j, "data");
    auto dataHash = jsonf::text(j, "dataHash");
    auto signature = jsonf::text(j, "signature");
    if (!data || !dataHash || !signature)
        return std::nullopt;
    return SignedZarvoObject{*data, *dataHash, *signature};
}

std::optional<SignedZarvoObject> SignedZarvoObject::fromJsonText(std::string_view text)
{
    auto j = jsonf::parse(text);
    return j ? fromJson(*j) : std::nullopt;
}

Json SignedZarvoObject::toJson() const
{
    Json j = Json::object();
    j["data"] = data;
    j["dataHash"] = dataHash;
    j["signature"] = signature;
    return j;
}

std::string SignedZarvoObject::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<EncryptedObject> EncryptedObject::fromJson(const Json &j)
{
    auto password = jsonf::text(j, "password");
    auto payload = jsonf::text(j, "payload");
    if (!password || !payload)
        return std::nullopt;
    return EncryptedObject{*password, *payload};
}

std::optional<EncryptedObject> EncryptedObject::fromJsonText(std::string_view text)
{
    auto j = jsonf::parse(text);
    return j ? fromJson(*j) : std::nullopt;
}

Json EncryptedObject::toJson() const
{
    Json j = Json::object();
    j["password"] = password;
    j["payload"] = payload;
    return j;
}

std::string EncryptedObject::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
