/*
 * Formats epoch milliseconds as a local time of day or a local date through ICU.
 * effectiveLocaleName settles the locale. formatWithSkeleton asks ICU's pattern generator for that
 * locale's best pattern for a skeleton and formats with a fixed-offset zone built from Qt's local
 * offset. Each public function falls back to a fixed numeric form when any ICU step fails.
 */
#include "app/util/timeformat.h"

#include "app/util/translations.h"

#include <QDateTime>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <optional>

namespace zarvo {

namespace {

// An empty request means the platform locale. An empty name or the POSIX "C" locale then becomes
// "en_US", since "C" names no language.
QString effectiveLocaleName(const QString &requested)
{
    QString name = requested.isEmpty() ? platformLocaleName() : requested;
    if (name.isEmpty() || name == QLatin1String("C"))
        name = QStringLiteral("en_US");
    return name;
}

// Formats the instant with the locale's best pattern for `skeleton`; nullopt on any failure.
std::optional<QString> formatWithSkeleton(qint64 milliseconds, const QString &localeName, const char16_t *skeleton)
{
    const icu::Locale locale(localeName.toUtf8().constData());
    // ICU cannot build a pattern generator for a locale name it could not parse.
    if (locale.isBogus())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return std::nullopt;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status) || pattern.isEmpty())
        return std::nullopt;
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Local time exactly as the rest of the application sees it.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds);
    // A fixed-offset zone taken from Qt at this very instant, so ICU applies the same offset,
    // daylight saving included, as QDateTime does. offsetFromUtc is in seconds and ICU wants
    // milliseconds: 3600 becomes 3600000.
    format.adoptTimeZone(new icu::SimpleTimeZone(local.offsetFromUtc() * 1000, icu::UnicodeString(u"Local")));
    icu::UnicodeString text;
    format.format(static_cast<UDate>(milliseconds), text, status);
    if (U_FAILURE(status) || text.isEmpty())
        return std::nullopt;
    // ICU's UTF-16 buffer is copied into a QString; both use 16-bit code units, so the length
    // carries over unchanged.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

}  // namespace

QString getTimeFromUnixTimeHourFormat(qint64 milliseconds, const QString &localeName)
{
    if (auto text = formatWithSkeleton(milliseconds, effectiveLocaleName(localeName), u"jm"))
        return *text;
    // The fallback adds seconds, which the "jm" skeleton leaves out. Example: 09:05:07 gives
    // "9:05:07".
    const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds).time();
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString getLocalTimeFromUnix(qint64 milliseconds, const QString &localeName)
{
    if (auto text = formatWithSkeleton(milliseconds, effectiveLocaleName(localeName), u"yMd"))
        return *text;
    const QDate date = QDateTime::fromMSecsSinceEpoch(milliseconds).date();
    // Zero-padded ISO-like order whatever the locale. Example: 7 March 2024 gives "2024-03-07".
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace zarvo
