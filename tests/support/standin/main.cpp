// A local stand-in of the web service for trying the workbench without the
// real service: point ZARVO_SERVICE_URL at the address it prints.
#include "support/servicestandin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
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
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const auto filament = [](const char* slot, const char* color, const char* material, bool active) {
        return QJsonObject{{QStringLiteral("slot"), QString::fromLatin1(slot)},
                           {QStringLiteral("color"), QString::fromLatin1(color)},
                           {QStringLiteral("material"), QString::fromLatin1(material)},
                           {QStringLiteral("active"), active}};
    };
    const auto event = [now](double ago, const QString& label) {
        return QJsonObject{{QStringLiteral("at"), now - ago},
                           {QStringLiteral("state"), QStringLiteral("RUNNING")},
                           {QStringLiteral("label"), label}};
    };
    demo.printers = {
        QJsonObject{
            {QStringLiteral("name"), QStringLiteral("A1 一号")},
            {QStringLiteral("deviceID"), QStringLiteral("03919A0000001")},
            {QStringLiteral("model"), QStringLiteral("N2S")},
            {QStringLiteral("state"), QStringLiteral("RUNNING")},
            {QStringLiteral("controllable"), true},
            {QStringLiteral("fileName"), QStringLiteral("1A2B3C4D-6盘 - 齿轮.gcode.3mf")},
            {QStringLiteral("plateCurrent"), 2},
            {QStringLiteral("plateTotal"), 6},
            {QStringLiteral("progress"), 42.5},
            {QStringLiteral("remaining"), 97},
            {QStringLiteral("nozzleDiameter"), QStringLiteral("0.4")},
            {QStringLiteral("nozzleType"), QStringLiteral("stainless_steel")},
            {QStringLiteral("filaments"),
             QJsonArray{filament("0", "#E4572E", "PLA", true), filament("1", "#F3F3F3", "PLA", false),
                        filament("2", "#2E86AB", "PETG", false), filament("254", "#222222", "TPU", false)}},
            {QStringLiteral("spool"),
             QJsonObject{{QStringLiteral("remaining"), 812.4}, {QStringLiteral("afterCurrent"), 640.0}}},
            {QStringLiteral("events"),
             QJsonArray{event(3600, QStringLiteral("开始打印")), event(600, QStringLiteral("换盘完成"))}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("X1 车间")},
                    {QStringLiteral("deviceID"), QStringLiteral("00M09A0000002")},
                    {QStringLiteral("model"), QStringLiteral("X1C")},
                    {QStringLiteral("state"), QStringLiteral("PAUSE")},
                    {QStringLiteral("controllable"), true},
                    {QStringLiteral("fileName"), QStringLiteral("外壳.gcode.3mf")},
                    {QStringLiteral("progress"), 71.0},
                    {QStringLiteral("remaining"), 38},
                    {QStringLiteral("nozzleDiameter"), QStringLiteral("0.4")},
                    {QStringLiteral("nozzleType"), QStringLiteral("hardened_steel")},
                    {QStringLiteral("spool"),
                     QJsonObject{{QStringLiteral("remaining"), 300.0}, {QStringLiteral("uncertain"), true}}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("P1S 三号")},
                    {QStringLiteral("deviceID"), QStringLiteral("01P00A0000003")},
                    {QStringLiteral("model"), QStringLiteral("C12")},
                    {QStringLiteral("state"), QStringLiteral("FAILED")},
                    {QStringLiteral("controllable"), true},
                    {QStringLiteral("printError"), 50348044},
                    {QStringLiteral("fileName"), QStringLiteral("支架.gcode.3mf")},
                    {QStringLiteral("progress"), 12.0},
                    {QStringLiteral("events"), QJsonArray{event(900, QStringLiteral("热床温度异常"))}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("A1 mini 四号")},
                    {QStringLiteral("deviceID"), QStringLiteral("0300AA0000004")},
                    {QStringLiteral("model"), QStringLiteral("N1")},
                    {QStringLiteral("state"), QStringLiteral("IDLE")},
                    {QStringLiteral("controllable"), true},
                    {QStringLiteral("nozzleDiameter"), QStringLiteral("0.2")},
                    {QStringLiteral("filaments"), QJsonArray{filament("0", "#57B87A", "PLA", false)}},
                    {QStringLiteral("spool"), QJsonObject{{QStringLiteral("remaining"), 1500.0}}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("H2D 五号")},
                    {QStringLiteral("deviceID"), QStringLiteral("0948AA0000005")},
                    {QStringLiteral("model"), QStringLiteral("H2D")},
                    {QStringLiteral("state"), QStringLiteral("RUNNING")},
                    {QStringLiteral("stale"), true},
                    {QStringLiteral("fileName"), QStringLiteral("夹具.gcode.3mf")},
                    {QStringLiteral("progress"), 55.0},
                    {QStringLiteral("remaining"), 240}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("无编号打印机")},
                    {QStringLiteral("state"), QStringLiteral("FINISH")},
                    {QStringLiteral("fileName"), QStringLiteral("样品.gcode.3mf")},
                    {QStringLiteral("progress"), 100.0},
                    {QStringLiteral("spool"), QJsonObject{{QStringLiteral("remaining"), 420.0}}}}};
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
