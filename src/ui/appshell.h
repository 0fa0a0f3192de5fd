#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zarvo {

// The root of the App: owns start-up and the process-wide navigation state.
class AppShell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString documentsPath READ documentsPath CONSTANT)
public:
    explicit AppShell(QObject *parent = nullptr);
    QString documentsPath() const;
};

}  // namespace zarvo
