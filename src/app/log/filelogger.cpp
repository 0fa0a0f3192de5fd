/*
 * Appends timestamped lines to one log file and reads it back. Both run under a single
 * process-wide recursive mutex, so a read never sees a half-written line and no other call can
 * come between a size check and its append.
 */
#include "app/log/filelogger.h"

#include "app/time/time.h"
#include "app/util/files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRecursiveMutex>

namespace zarvo {

namespace {

QRecursiveMutex &logLock()
{
    // A function-local static, built on first use from any thread.
    static QRecursiveMutex lock;
    return lock;
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

QString FileLogger::logFilePath() { return QDir(documentsPath()).filePath(QStringLiteral("logs.txt")); }

bool FileLogger::log(const QString &message, QString *error)
{
    const QString line = QLatin1Char('[') + Time::now().toString(Qt::ISODateWithMs) + QStringLiteral("] ") + message;
    // Echoed to the debug output before the lock is taken, so this also happens when the file
    // write fails.
    qDebug().noquote() << line;

    QMutexLocker locker(&logLock());
    const QString path = logFilePath();
    QFile file(path);
    // The file is emptied once it is over maxLogSize, and the new line is appended afterwards, so
    // the file can exceed the bound by at most one line.
    if (file.exists() && QFileInfo(path).size() > maxLogSize) {
        if (!file.resize(0))
            return fail(error, file.errorString());
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(error, file.errorString());
    const QByteArray bytes = line.toUtf8() + '\n';
    // A short write counts as a failure, as does a failed flush.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(error, file.errorString());
    file.close();
    // Closing can report an error that the flush did not.
    if (file.error() != QFileDevice::NoError)
        return fail(error, file.errorString());
    return true;
}

QString FileLogger::readLog()
{
    QMutexLocker locker(&logLock());
    QFile file(logFilePath());
    if (!file.exists())
        return QStringLiteral("No logs found yet.");
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Failed to read log: ") + file.errorString();
        return QStringLiteral("Failed to read log file: ") + file.errorString();
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qWarning().noquote() << QStringLiteral("Failed to read log: ") + file.errorString();
        return QStringLiteral("Failed to read log file: ") + file.errorString();
    }
    return QString::fromUtf8(content);
}

}  // namespace zarvo
