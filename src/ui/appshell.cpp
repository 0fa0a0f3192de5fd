#include "ui/appshell.h"

#include <QStandardPaths>

namespace zarvo {

AppShell::AppShell(QObject *parent) : QObject(parent) {}

QString AppShell::documentsPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace zarvo
