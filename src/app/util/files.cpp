/*
 * Resolves the app's data folder and creates it on first use, and offers helpers for a temporary
 * subfolder, for emptying a folder and for listing where an asset may be found. documentsPath()
 * keeps its result in a shared static that setDocumentsPath() replaces; an empty override makes
 * the next call resolve the folder again.
 */
#include "app/util/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace zarvo {

namespace {

QString &documentsOverride()
{
    static QString path;
    return path;
}

QString resolveDocumentsPath()
{
    // Order of choice: ZARVO_DATA_DIR made absolute, else the platform's app data folder, else
    // ~/.local/share/ZarvoNetworks under home.
    const QString fromEnvironment = qEnvironmentVariable("ZARVO_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (location.isEmpty())
        location = QDir::home().absoluteFilePath(QStringLiteral(".local/share/ZarvoNetworks"));
    return location;
}

}  // namespace

QString documentsPath()
{
    QString &path = documentsOverride();
    if (path.isEmpty()) {
        path = resolveDocumentsPath();
        QDir().mkpath(path);
    }
    return path;
}

void setDocumentsPath(const QString &path)
{
    documentsOverride() = path.isEmpty() ? QString() : QDir(path).absolutePath();
    if (!path.isEmpty())
        QDir().mkpath(documentsOverride());
}

QString getAppDataTmpFolder(const QString &basePath)
{
    const QString folder = QDir(basePath).filePath(QStringLiteral("tmp"));
    QDir().mkpath(folder);
    return folder;
}

bool deleteAllFiles(const QString &folderPath)
{
    QDir folder(folderPath);
    // An empty path or a missing folder counts as already emptied.
    if (folderPath.isEmpty() || !folder.exists())
        return true;
    // All entries are listed before any deletion, so removals cannot disturb the walk; children of
    // a folder removed earlier are then skipped.
    QStringList entries;
    QDirIterator it(folderPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    bool allDeleted = true;
    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        if (!info.exists() && !info.isSymLink())
            continue;  // already gone with its parent folder
        // A symlink to a folder is removed as a link, leaving its target untouched.
        const bool deleted = info.isDir() && !info.isSymLink() ? QDir(entry).removeRecursively() : QFile::remove(entry);
        if (!deleted)
            allDeleted = false;
    }
    // The folder itself stays; false when any entry could not be removed.
    return allDeleted;
}

QStringList assetCandidatePaths(const QString &fileName)
{
    QStringList paths;
    const QString assetsDir = qEnvironmentVariable("ZARVO_ASSETS_DIR");
    if (!assetsDir.isEmpty()) {
        // An explicit folder is the only place looked at.
        paths.append(QDir(assetsDir).filePath(fileName));
        return paths;
    }
#ifdef ZARVO_SOURCE_ASSETS_DIR
    paths.append(QDir(QStringLiteral(ZARVO_SOURCE_ASSETS_DIR)).filePath(fileName));
#endif
    // The Qt resource copy is tried last.
    paths.append(QStringLiteral(":/assets/") + fileName);
    return paths;
}

}  // namespace zarvo
