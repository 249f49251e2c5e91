#include "app/workbenchwindow.h"
#include "look/lightlook.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo"));
    QApplication::setOrganizationName(QStringLiteral("Zarvo"));
    applyLightLook(app);
    WorkbenchWindow window;
    window.show();
    return app.exec();
}
