#pragma once
// Notifications for the user and service warnings.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

enum class NotificationStatus { unread, read };

struct NotificationModel {
    std::string notificationID;  // the key under which the notification arrived; only written
    std::string title;
    std::optional<std::string> body;
    std::optional<nlohmann::ordered_json> data;  // an object
    std::int64_t createdAt = 0;                  // ms since the epoch
    // Unread only when the value is exactly "unread"; any other value, or none, reads as read.
    NotificationStatus status = NotificationStatus::read;

    // Required: "title" (text), "createdAt" (integer).
    static std::optional<NotificationModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<NotificationModel> fromJson(const nlohmann::ordered_json &j, std::string_view idFromKey);
    static std::optional<NotificationModel> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const NotificationModel &) const = default;
};

struct WarningModel {
    std::string warningID;  // the key under which the warning arrived; only written
    std::string message;    // markdown
    bool block = false;     // blocks the application until it expires
    std::int64_t expiresAt = 0;
    std::int64_t startsAt = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    // Required: "message" (text), "block" (boolean), and the four times (integers).
    static std::optional<WarningModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<WarningModel> fromJson(const nlohmann::ordered_json &j, std::string_view idFromKey);
    static std::optional<WarningModel> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const WarningModel &) const = default;
};

}  // namespace zarvo
