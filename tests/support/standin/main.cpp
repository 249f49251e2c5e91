// A local stand-in of the web service for trying the workbench without the
// real service: point ZARVO_SERVICE_URL at the address it prints.
#include "support/servicestandin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the workbench's web service."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    parser.addOption(portOption);
    parser.process(app);

    ServiceStandIn service;
    ServiceStandIn::Account demo;
    demo.user = QStringLiteral("demo");
    demo.password = QStringLiteral("demo-password");
    // Bound from the start, with one printer in every look the monitor page
    // has: running, paused, failed, idle, stale and one without a device ID.
    demo.boundPhone = QStringLiteral("13800000000");
    demo.printers = ServiceStandIn::demoPrinters(double(QDateTime::currentSecsSinceEpoch()));
    service.addAccount(demo);

    QTextStream out(stdout);
    if (!service.listen(parser.value(portOption).toUShort())) {
        out << "cannot listen on port " << parser.value(portOption) << Qt::endl;
        return 1;
    }
    out << "web service stand-in at " << service.baseAddress().toString() << Qt::endl;
    out << "seeded account: demo / demo-password, recovery code "
        << service.account(QStringLiteral("demo"))->recovery << Qt::endl;
    QObject::connect(&service, &ServiceStandIn::smsSent, [&out](const QString& phone, const QString& code) {
        out << "SMS code for " << phone << ": " << code << Qt::endl;
    });
    return app.exec();
}
