/*
 * Builds the content of a help card, picked by a kind string, as a QVariantMap that the view reads
 * by key. Each known kind fills a header and a list of lead entries, and some add a bulleted list
 * with its heading or a closing note. The lead and bullet texts are looked up through getString at
 * call time, so the map follows the current translations. An unrecognised kind matches no branch
 * and gives an empty map.
 */
#include "ui/kit/descriptioncards.h"

#include "app/util/translations.h"

#include <QVariantList>

namespace zarvo {

namespace {
// Builds one lead entry. The prefix and term are used as given; only the text is a translation
// key, which is looked up here.
QVariantMap lead(const QString &prefix, const QString &term, const QString &key)
{
    return {{QStringLiteral("prefix"), prefix}, {QStringLiteral("term"), term}, {QStringLiteral("text"), getString(key)}};
}
// Looks up each key in the given order. The keys are Latin-1 literals, so fromLatin1 is enough to
// turn them into QStrings.
QVariantList bullets(std::initializer_list<const char *> keys)
{
    QVariantList list;
    for (const char *key : keys)
        list.append(getString(QString::fromLatin1(key)));
    return list;
}
}  // namespace

QVariantMap descriptionCardContent(const QString &kind)
{
    const QString the = QStringLiteral("The ");
    const QString a = QStringLiteral("A ");
    QVariantMap card;
    // Only the "roles" kind sets a note, and it sets no bullets.
    if (kind == QLatin1String("roles")) {
        card[QStringLiteral("header")] = getString(QStringLiteral("different_user_roles"));
        card[QStringLiteral("leads")] = QVariantList{
            lead(the, QStringLiteral("Owner"), QStringLiteral("owner_role_description")),
            lead(the, QStringLiteral("Network Admin"), QStringLiteral("network_admin_role_description")),
            lead(a, QStringLiteral("Hub Admin: "), QStringLiteral("hub_admin_role_description")),
            lead(a, QStringLiteral("Device: "), QStringLiteral("device_role_description"))};
        card[QStringLiteral("note")] = getString(QStringLiteral("user_roles_note"));
    } else if (kind == QLatin1String("mirrelHub")) {
        card[QStringLiteral("header")] = getString(QStringLiteral("mirrel_hub_s"));
        card[QStringLiteral("leads")] =
            QVariantList{lead(the, QStringLiteral("Mirrel Hub: "), QStringLiteral("mirrel_hub_description"))};
        card[QStringLiteral("bulletsHeading")] = getString(QStringLiteral("key_features"));
        card[QStringLiteral("bullets")] = bullets({"mirrel_hubs_device_grouping", "mirrel_hubs_flexibility",
                                                   "mirrel_hubs_blind_node_option", "mirrel_hubs_enhanced_security"});
    } else if (kind == QLatin1String("lorvaneKey")) {
        // This header, and the headers of the next two kinds, are literal texts rather than
        // translation lookups.
        card[QStringLiteral("header")] = QStringLiteral("Lorvane Key");
        card[QStringLiteral("leads")] =
            QVariantList{lead(the, QStringLiteral("Lorvane Key"), QStringLiteral("lorvane_key_description"))};
        card[QStringLiteral("bulletsHeading")] = getString(QStringLiteral("key_features"));
        card[QStringLiteral("bullets")] =
            bullets({"lorvane_key_automated_integration", "lorvane_key_predefined_hub_assignment",
                     "lorvane_key_revocation_and_expiry", "lorvane_key_strong_security"});
    } else if (kind == QLatin1String("zarvoVpn")) {
        card[QStringLiteral("header")] = QStringLiteral("Zarvo VPN");
        // Built by hand instead of with lead(), because its text joins two translated parts with a
        // single space. The prefix and term stay empty.
        card[QStringLiteral("leads")] = QVariantList{QVariantMap{
            {QStringLiteral("prefix"), QString()},
            {QStringLiteral("term"), QString()},
            {QStringLiteral("text"), getString(QStringLiteral("zarvo_vpn_description_part1")) + QLatin1Char(' ')
                                         + getString(QStringLiteral("zarvo_vpn_description_part2"))}}};
    } else if (kind == QLatin1String("profileTransfer")) {
        card[QStringLiteral("header")] = QStringLiteral("Zarvo Profile Transfer");
        card[QStringLiteral("leads")] =
            QVariantList{lead(QString(), QString(), QStringLiteral("zarvo_profile_transfer_description"))};
    }
    // A key that the chosen kind does not set is left out of the map, not stored as an empty
    // string.
    return card;
}

}  // namespace zarvo
