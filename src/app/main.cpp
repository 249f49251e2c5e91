/*
 * Starts the Qt application, shows the main window and returns the event loop's exit status.
 */
#include "app/workbenchwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo"));
    QApplication::setOrganizationName(QStringLiteral("Zarvo"));
    WorkbenchWindow window;
    window.show();
    return app.exec();
}
