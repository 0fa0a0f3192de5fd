// Functions on Lorvane keys (certificates a network admin issues).
#include "backend_internal.h"

#include "core/models/certificate.h"

namespace zarvo::devbackend {

// The caller must be a member of the network. The result maps each certificate ID to its stored
// body, parsed with parseStored, in creation order.
Json Backend::listCertificates(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    requireCallerMember(c, networkID);
    Json certs = Json::object();
    for (const auto &row : db_.query("SELECT certificate_id, body FROM certificates WHERE network_id = ? ORDER BY created_at, certificate_id",
                                     {networkID}))
        certs[Database::text(row, 0).value_or("")] = parseStored(Database::text(row, 1));
    return Json{{"certificates", certs}};
}

// Checks run in order: the body parses, the caller is a network admin, the caller's user owns the
// certificate, the device count is 1..999, the expiry is in the future, every hub exists in the
// network, and the ID is unused.
Json Backend::saveCertificate(Caller &c, const Json &r) {
    const auto cert = ZarvoCertificate::fromJson(r);
    if (!cert) throw Refusal("not a certificate");
    Member caller = requireCallerMember(c, cert->networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may create Lorvane keys");
    if (cert->ownerID != c.binding.userID) throw Refusal("the certificate names another owner");
    if (cert->numberOfDevices < 1 || cert->numberOfDevices >= 1000) throw Refusal("invalid number of devices");
    const auto expire = cert->expireAtMs();
    if (!expire || *expire <= nowMs()) throw Refusal("the certificate has expired");
    // Only the hub IDs are checked. The value paired with each ID is ignored.
    for (const auto &[gid, on] : cert->groupIDs) {
        (void)on;
        if (db_.query("SELECT 1 FROM hubs WHERE group_id = ? AND network_id = ?", {gid, cert->networkID}).empty())
            throw Refusal("unknown hub " + gid);
    }
    // The ID must be unused across all networks, not only this one.
    if (!db_.query("SELECT 1 FROM certificates WHERE certificate_id = ?", {cert->certificateID}).empty())
        throw Refusal("a certificate with this ID exists");
    // The certificate is stored as toJson re-serialized from the parsed object, not as the raw
    // request.
    db_.exec("INSERT INTO certificates(certificate_id, network_id, body, created_at) VALUES(?, ?, ?, ?)",
             {cert->certificateID, cert->networkID, cert->toJson().dump(), nowMs()});
    return Json{{"certificateID", cert->certificateID}};
}

Json Backend::deleteCertificate(Caller &c, const Json &r) {
    const std::string id = requireText(r, "certificateID");
    const std::string networkID = requireText(r, "networkID");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may delete Lorvane keys");
    // The delete is limited to the given network, so a certificate ID from another network reports
    // "certificate not found".
    if (db_.exec("DELETE FROM certificates WHERE certificate_id = ? AND network_id = ?", {id, networkID}) == 0)
        throw Refusal("certificate not found");
    return Json{{"certificateID", id}};
}

}  // namespace zarvo::devbackend
