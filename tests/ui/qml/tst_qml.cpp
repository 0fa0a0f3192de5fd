#include <QQmlEngine>
#include <QtQuickTest>

// Imports the App module from the build's qml folder.
class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral(ZARVO_QML_DIR)); }
};

QUICK_TEST_MAIN_WITH_SETUP(zarvo_ui_qml, Setup)
#include "tst_qml.moc"
