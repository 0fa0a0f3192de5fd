#pragma once

#include <QString>
#include <QVariantMap>

namespace zarvo {

// The content of a description card: "roles", "mirrelHub", "lorvaneKey", "zarvoVpn",
// "profileTransfer". Keys: header, leads (list of {prefix, term, text}), bulletsHeading,
// bullets (list of texts), note. Texts are already looked up. Unknown kind: empty map.
QVariantMap descriptionCardContent(const QString &kind);

}  // namespace zarvo
