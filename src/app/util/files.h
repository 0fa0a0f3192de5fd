#pragma once

#include <QString>
#include <QStringList>

namespace zarvo {

// The application documents directory: where the key-value box, "logs.txt" and the folder
// "tmp" live. Resolved once, on first use: the environment variable ZARVO_DATA_DIR when set,
// else the platform's application data location. Created when missing.
QString documentsPath();
// Points the documents directory elsewhere (tests, tools). An empty path resolves it again.
void setDocumentsPath(const QString &path);

// The folder "tmp" inside basePath, created with its parents when missing.
QString getAppDataTmpFolder(const QString &basePath);

// Deletes every file and folder inside folderPath (the folder itself stays). An entry that
// cannot be deleted is skipped and the rest continue; a missing folder does nothing.
// Returns whether everything was deleted.
bool deleteAllFiles(const QString &folderPath);

// Where an asset file is looked for, in order: only $ZARVO_ASSETS_DIR when it is set; otherwise
// the source tree's assets folder (development builds), then the compiled-in resources.
QStringList assetCandidatePaths(const QString &fileName);

}  // namespace zarvo
