#pragma once

#include <QString>

namespace zarvo {

// The append-only log "logs.txt" in the documents directory. One process-wide reentrant lock
// makes the size check and the append of one line a single step, so lines of overlapping
// calls never interleave. When the file has grown beyond 5 MiB it is emptied before the next
// line is appended.
class FileLogger
{
public:
    static constexpr qint64 maxLogSize = 5'242'880;

    // Appends "[<local time, ISO 8601>] <message>" and a line feed. Returns false and sets
    // `error` (when given) when the line could not be written.
    static bool log(const QString &message, QString *error = nullptr);
    // The whole log; "No logs found yet." before any line was written; on a read failure
    // "Failed to read log file: " followed by the reason.
    static QString readLog();
    static QString logFilePath();
};

}  // namespace zarvo
