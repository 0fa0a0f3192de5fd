/*
 * Reads and writes the three envelope records as JSON objects whose keys are all required texts.
 * Each fromJson reads every key through one reader and returns nothing when ok() reports a
 * failure. Each toJson writes the same keys in member order, and ordered_json keeps that insertion
 * order in the text.
 */
#include "core/models/security.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<CurveKeyModel> CurveKeyModel::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    // Braced initialisation evaluates its elements left to right, so the keys are read in member
    // order; the same holds for the two records below.
    CurveKeyModel m{r.text("privateKey"), r.text("wgPubKey"), r.text("edPubKey")};
    return r.ok() ? std::optional(std::move(m)) : std::nullopt;
}

std::optional<CurveKeyModel> CurveKeyModel::fromJsonText(std::string_view text) { return jsonf::fromText<CurveKeyModel>(text); }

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
    jsonf::FieldReader r(j);
    SignedZarvoObject m{r.text("data"), r.text("dataHash"), r.text("signature")};
    return r.ok() ? std::optional(std::move(m)) : std::nullopt;
}

std::optional<SignedZarvoObject> SignedZarvoObject::fromJsonText(std::string_view text) { return jsonf::fromText<SignedZarvoObject>(text); }

Json SignedZarvoObject::toJson() const
{
    // The three texts are written back exactly as held, with no re-encoding of the Base64 or hash
    // values.
    Json j = Json::object();
    j["data"] = data;
    j["dataHash"] = dataHash;
    j["signature"] = signature;
    return j;
}

std::string SignedZarvoObject::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<EncryptedObject> EncryptedObject::fromJson(const Json &j)
{
    jsonf::FieldReader r(j);
    EncryptedObject m{r.text("password"), r.text("payload")};
    return r.ok() ? std::optional(std::move(m)) : std::nullopt;
}

std::optional<EncryptedObject> EncryptedObject::fromJsonText(std::string_view text) { return jsonf::fromText<EncryptedObject>(text); }

Json EncryptedObject::toJson() const
{
    Json j = Json::object();
    j["password"] = password;
    j["payload"] = payload;
    return j;
}

std::string EncryptedObject::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
