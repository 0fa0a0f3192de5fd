#pragma once

#include <QString>
#include <QtGlobal>

namespace zarvo {

// Both take milliseconds since the epoch and show them in local time, in the platform locale
// (or `localeName` when given; "en_US" when the name is empty or "C").

// The time of day in the locale's hour-and-minute form (ICU skeleton "jm": 12- or 24-hour as
// the locale prefers). When formatting fails: hour unpadded, ":", minute and second as two
// digits each ("9:05:07").
QString getTimeFromUnixTimeHourFormat(qint64 milliseconds, const QString &localeName = {});
// The date in the locale's numeric form (ICU skeleton "yMd"). When formatting fails: the
// four-digit year, two-digit month and two-digit day joined by hyphens ("2024-03-07").
QString getLocalTimeFromUnix(qint64 milliseconds, const QString &localeName = {});

}  // namespace zarvo
