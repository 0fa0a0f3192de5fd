/*
 * Holds one process-wide translations table, a JSON object that maps each key to an object of
 * language code to text. initTranslations loads the first existing asset file through
 * loadTranslations, which replaces the table or clears it. getString reads the current default
 * locale on every call, so a later QLocale::setDefault changes the language it picks.
 */
#include "app/util/translations.h"

#include "app/util/files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <optional>

namespace zarvo {

namespace {

std::optional<QJsonObject> &table()
{
    // Function-local static: absent until a load succeeds, and reset by any failed load.
    static std::optional<QJsonObject> t;
    return t;
}

QStringList candidatePaths() { return assetCandidatePaths(QStringLiteral("translations.json")); }

}  // namespace

bool loadTranslations(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        table().reset();
        return false;
    }
    table() = document.object();
    return true;
}

bool initTranslations()
{
    for (const QString &path : candidatePaths()) {
        QFile file(path);
        if (!file.exists())
            continue;
        // A file that exists but cannot be opened ends the search; later candidates are not tried.
        if (!file.open(QIODevice::ReadOnly))
            break;
        return loadTranslations(file.readAll());
    }
    table().reset();
    return false;
}

QString platformLocaleName() { return QLocale().name(); }

QString getString(const QString &key)
{
    const auto &t = table();
    if (!t)
        return key;
    const QJsonValue entry = t->value(key);
    if (!entry.isObject())
        return key;
    const QJsonObject texts = entry.toObject();
    // Only the language part of the locale name is used: "de_CH" looks up "de".
    const QString language = platformLocaleName().section(QLatin1Char('_'), 0, 0);
    const QJsonValue localized = texts.value(language);
    // An empty localized text falls through to English; an English text is returned even when it
    // is empty.
    if (localized.isString() && !localized.toString().isEmpty())
        return localized.toString();
    const QJsonValue english = texts.value(QStringLiteral("en"));
    if (english.isString())
        return english.toString();
    return key;
}

}  // namespace zarvo
