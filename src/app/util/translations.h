#pragma once

#include <QString>

namespace zarvo {

// Loads the translations table from the asset "translations.json": from the folder named by
// the environment variable ZARVO_ASSETS_DIR, else the source tree's assets folder (development
// builds), else the resource ":/assets/translations.json". Any failure (missing, unreadable,
// not a JSON object) leaves the table absent. Returns whether a table was loaded. May be called
// again to reload.
bool initTranslations();
// Loads the table from the given JSON text (same rules as initTranslations).
bool loadTranslations(const QByteArray &json);

// The text of `key` in the platform locale's language (the locale name's part before the
// first "_"), else its English ("en") text, else the key itself. Without a table, or when the
// key's entry is missing or not an object, the key itself.
QString getString(const QString &key);

// The platform locale name ("de_CH"); follows QLocale::setDefault.
QString platformLocaleName();

}  // namespace zarvo
