/*
 * Reads and writes notification and warning records. Both usually arrive keyed by their IDs, so
 * the two-argument fromJson takes the ID from the key and the one-argument form passes an empty
 * ID. toJson writes the ID, but no reader takes it back from the JSON. Required fields go through
 * FieldReader with one ok() check.
 */
#include "core/models/notification.h"

#include "core/models/json_fields.h"

namespace zarvo {

using jsonf::Json;

std::optional<NotificationModel> NotificationModel::fromJson(const Json &j, std::string_view idFromKey)
{
    jsonf::FieldReader r(j);
    NotificationModel m;
    m.notificationID = std::string(idFromKey);
    m.title = r.text("title");
    m.body = r.optText("body");
    m.data = r.optObject("data");
    m.createdAt = r.integer("createdAt");
    if (!r.ok())
        return std::nullopt;
    // Looked up on j directly, bypassing FieldReader, so it cannot fail the read; j is an object
    // here because ok() passed.
    auto it = j.find("status");
    m.status = (it != j.end() && it->is_string() && it->get_ref<const std::string &>() == "unread")
                   ? NotificationStatus::unread
                   : NotificationStatus::read;
    return m;
}

// A "notificationID" inside the JSON is ignored; the ID stays empty.
std::optional<NotificationModel> NotificationModel::fromJson(const Json &j) { return fromJson(j, ""); }

std::optional<NotificationModel> NotificationModel::fromJsonText(std::string_view text) { return jsonf::fromText<NotificationModel>(text); }

Json NotificationModel::toJson() const
{
    Json j = Json::object();
    j["notificationID"] = notificationID;
    j["title"] = title;
    j["body"] = jsonf::nullable(body);
    j["data"] = data ? *data : Json(nullptr);
    j["createdAt"] = createdAt;
    // Only these two texts are written, and each reads back as the same status.
    j["status"] = status == NotificationStatus::unread ? "unread" : "read";
    return j;
}

std::string NotificationModel::toJsonText() const { return jsonf::dump(toJson()); }

std::optional<WarningModel> WarningModel::fromJson(const Json &j, std::string_view idFromKey)
{
    jsonf::FieldReader r(j);
    WarningModel m;
    m.warningID = std::string(idFromKey);
    m.message = r.text("message");
    // Only a JSON boolean passes; 0, 1 or "true" fails the read.
    m.block = r.boolean("block");
    // Each time must be a JSON integer within the int64 range; a float or a string fails.
    m.expiresAt = r.integer("expiresAt");
    m.startsAt = r.integer("startsAt");
    m.createdAt = r.integer("createdAt");
    m.updatedAt = r.integer("updatedAt");
    if (!r.ok())
        return std::nullopt;
    return m;
}

std::optional<WarningModel> WarningModel::fromJson(const Json &j) { return fromJson(j, ""); }

// fromText calls the one-argument fromJson, so a warning read from text has an empty warningID.
std::optional<WarningModel> WarningModel::fromJsonText(std::string_view text) { return jsonf::fromText<WarningModel>(text); }

Json WarningModel::toJson() const
{
    Json j = Json::object();
    j["warningID"] = warningID;
    j["message"] = message;
    j["block"] = block;
    j["expiresAt"] = expiresAt;
    j["startsAt"] = startsAt;
    j["createdAt"] = createdAt;
    j["updatedAt"] = updatedAt;
    return j;
}

std::string WarningModel::toJsonText() const { return jsonf::dump(toJson()); }

}  // namespace zarvo
