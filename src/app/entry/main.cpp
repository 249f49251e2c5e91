#include "account/appsession.h"
#include "account/sessionvault.h"
#include "app/accountservices.h"
#include "app/openrequest.h"
#include "app/pageregistry.h"
#include "app/singleinstance.h"
#include "app/workbenchwindow.h"
#include "look/language.h"
#include "look/lightlook.h"

#include <QApplication>
#include <QUrl>

namespace {

void openFiles(AppSession& account, const QStringList& files) {
    for (const QString& file : files)
        OpenRequest::apply(account, QUrl::fromLocalFile(file));
}

} // namespace

int main(int argc, char* argv[]) {
    // The desktop starts the program with the files to open as arguments;
    // there are no options. Qt would take a file named like one of its own
    // options ("-platform", "-stylesheet=…") for that option, so it sees
    // only the program's path.
    const QStringList files = OpenRequest::fileArguments(argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Zarvo"));
    QApplication::setOrganizationName(QStringLiteral("Zarvo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("local.zarvo.workbench"));

    // Without a folder of this user's alone, no other start is trusted with
    // the files or trusts this one: this copy runs alone.
    SingleInstance instance(SingleInstance::defaultFolder(), QStringLiteral("zarvo-workbench"));
    if (instance.start(files) == SingleInstance::Role::HandedOver)
        return 0;

    Language::loadQtTranslations(app);
    Language::settleLocale();
    applyLightLook(app);
    AppSession account(SessionVault::systemItem());
    WorkbenchWindow window(account, AccountServices::standard(), PageRegistry::standard());
    QObject::connect(&instance, &SingleInstance::activated, &window, [&](const QStringList& handed) {
        window.raiseWindow();
        openFiles(account, handed);
    });
    openFiles(account, files);
    window.show();
    window.start();
    const int status = app.exec();
    window.finishStoreWork();
    return status;
}
