// Functions that deliver messages: notifications, warnings, the FAQ configuration.
#include "backend_internal.h"

namespace zarvo::devbackend {

// Lists the notifications addressed to everyone (null user_id) or to the caller, oldest first. The
// LEFT JOIN with the caller's own read row leaves column 5 null exactly when the caller has not
// read that notification, which decides "status".
Json Backend::userNotifications(Caller &c) {
    Json out = Json::object();
    for (const auto &row : db_.query(
             "SELECT n.notification_id, n.title, n.body, n.data, n.created_at, r.user_id FROM notifications n "
             "LEFT JOIN notification_reads r ON r.notification_id = n.notification_id AND r.user_id = ? "
             "WHERE n.user_id IS NULL OR n.user_id = ? ORDER BY n.created_at, n.notification_id",
             {c.binding.userID, c.binding.userID})) {
        // Answers are keyed by notification ID, and a body stored as null stays null rather than
        // becoming an empty string.
        out[Database::text(row, 0).value_or("")] =
            Json{{"title", Database::text(row, 1).value_or("")},
                 {"body", Database::text(row, 2) ? Json(*Database::text(row, 2)) : Json(nullptr)},
                 {"data", parseStored(Database::text(row, 3))},
                 {"createdAt", Database::integer(row, 4)},
                 {"status", std::holds_alternative<std::nullptr_t>(row[5]) ? "unread" : "read"}};
    }
    return Json{{"notifications", out}};
}

// INSERT OR IGNORE leaves existing read rows alone, so n counts only the notifications newly
// marked. A second call in a row answers 0.
Json Backend::markNotificationsRead(Caller &c) {
    const int n = db_.exec(
        "INSERT OR IGNORE INTO notification_reads(notification_id, user_id) "
        "SELECT notification_id, ? FROM notifications WHERE user_id IS NULL OR user_id = ?",
        {c.binding.userID, c.binding.userID});
    return Json{{"markedAsRead", n}};
}

Json Backend::warnings() {
    Json out = Json::object();
    // Warnings come in seq order, and a body that does not parse as JSON becomes null.
    for (const auto &row : db_.query("SELECT warning_id, body FROM warnings ORDER BY seq"))
        out[Database::text(row, 0).value_or("")] = parseStored(Database::text(row, 1));
    return Json{{"warnings", out}};
}

Json Backend::faqConversations(const Json &r) {
    // The "faq" row holds the configuration JSON and "faq_set_at" holds the time it was set, in
    // milliseconds as the since comparison below shows.
    auto rows = db_.query("SELECT key, value FROM settings WHERE key IN ('faq', 'faq_set_at')");
    // This is the answer when no "faq" row exists: an empty item set.
    Json config = Json{{"faqConversations", {{"items", Json::object()}}}};
    std::int64_t setAt = 0;
    for (const auto &row : rows) {
        // A "faq" row replaces the default. Any other row is the set time, read with std::stoll,
        // which throws on text that is not a number.
        if (Database::text(row, 0) == "faq") config = parseStored(Database::text(row, 1));
        else setAt = std::stoll(Database::text(row, 1).value_or("0"));
    }
    // "since" is seconds since the epoch: nothing newer than that gives an empty answer.
    if (auto since = r.find("since"); since != r.end() && since->is_number_integer() && setAt > 0 &&
                                      since->get<std::int64_t>() * 1000 >= setAt)
        return Json::object();
    return config;
}

}  // namespace zarvo::devbackend
