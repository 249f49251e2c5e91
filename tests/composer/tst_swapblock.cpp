/*
 * Checks how the plate-change block is built and which place in sliced G-code is chosen for it.
 * changeBlock turns a template and options into the block's text, while swapPosition takes the
 * G-code as bytes and returns the offset of a line start. It prefers the last two finish sounds,
 * then a motors-off or M73 P100 line after the machine end marker, and falls back to the last
 * executable end marker. Most inputs are short strings or generated G-code; the last test takes
 * the templates from the program's resources and follows their moves line by line.
 */
#include "composer/converter.h"
#include "composer/platerror.h"
#include "support/gcodegenerator.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// It has no newline at its end on purpose: changeBlock trims the template and adds exactly one,
// which the expected texts in changeBlock_data include.
const QString templateText = QStringLiteral(";start change plate\nG1 Y250 F6000\n;end change plate");

Plate plateFromFile(const QString& path, int number) {
    return Plate(std::nullopt, QUrl::fromLocalFile(path), number, 0, 0, "0.4", {}, std::nullopt);
}

using TestSupport::failure;

// Gives the one header start and the executable end that swapPosition demands, so a row needs to
// spell out only its end section. That section must end with a newline, or the closing marker
// would not start its own line.
QByteArray shell(const QByteArray& endSection) {
    return "; HEADER_BLOCK_START\n; HEADER_BLOCK_END\n; EXECUTABLE_BLOCK_START\nG28\n" + endSection +
           "; EXECUTABLE_BLOCK_END\n";
}

} // namespace

class SwapBlockTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changeBlock_data() {
        QTest::addColumn<QString>("swapTemplate");
        QTest::addColumn<std::optional<int>>("bed");
        QTest::addColumn<std::optional<int>>("wait");
        QTest::addColumn<QString>("expected");
        // The rows need a typed empty value, because the type streamed into a row must match its
        // column and std::nullopt has a type of its own.
        const std::optional<int> none;
        const QString body = templateText + "\n";
        QTest::newRow("plain") << templateText << none << none << body;
        QTest::newRow("blank lines and spaces around") << "\n \t\r\n  " + templateText + "  \n\n\r\n"
                                                       << none << none << body;
        // The heating line goes before the template and the wait after it. G4 P counts
        // milliseconds, so 30 s is written as 30000.
        QTest::newRow("bed and wait")
            << templateText << std::optional(60) << std::optional(30)
            << "M190 S60 ; Zarvo bed target\n" + body + "G4 P30000 ; Zarvo wait after swap\n";
        QTest::newRow("lowest bed") << templateText << std::optional(20) << none
                                    << "M190 S20 ; Zarvo bed target\n" + body;
        QTest::newRow("highest bed") << templateText << std::optional(110) << none
                                     << "M190 S110 ; Zarvo bed target\n" + body;
        QTest::newRow("shortest wait")
            << templateText << none << std::optional(1) << body + "G4 P1000 ; Zarvo wait after swap\n";
        QTest::newRow("longest wait")
            << templateText << none << std::optional(3600) << body + "G4 P3600000 ; Zarvo wait after swap\n";
        const QString markers = "换盘模板缺少边界标记。";
        // After trimming, the text must begin with the start marker and end with the end marker.
        // Even a harmless comment outside them is refused, here and in the next row.
        QTest::newRow("comment after end marker") << templateText + " ; done" << none << none << markers;
        QTest::newRow("comment before start marker") << "; kit\n" + templateText << none << none << markers;
        // Two things are wrong in this row, and the message shows that markers are checked before
        // the bed. A later row does the same for bed before wait.
        QTest::newRow("no markers, bad bed") << "G1 Y250" << std::optional(5) << none << markers;
        QTest::newRow("bed too cold")
            << templateText << std::optional(19) << none << "热床目标温度必须为 20–110 °C。";
        QTest::newRow("bed too hot") << templateText << std::optional(111) << none
                                     << "热床目标温度必须为 20–110 °C。";
        QTest::newRow("bad bed before bad wait")
            << templateText << std::optional(5) << std::optional(0) << "热床目标温度必须为 20–110 °C。";
        QTest::newRow("no wait") << templateText << none << std::optional(0) << "等待时间必须为 1–3600 秒。";
        QTest::newRow("wait too long")
            << templateText << none << std::optional(3601) << "等待时间必须为 1–3600 秒。";
    }

    void changeBlock() {
        QFETCH(QString, swapTemplate);
        QFETCH(std::optional<int>, bed);
        QFETCH(std::optional<int>, wait);
        QFETCH(QString, expected);
        SwapOptions options;
        options.bedTarget = bed;
        options.waitSeconds = wait;
        // One string takes either the finished block or the error's message, so a single column
        // can describe both outcomes.
        QString result;
        try {
            result = Converter::changeBlock(swapTemplate, options);
        } catch (const PlateError& error) {
            result = error.message();
        }
        QCOMPARE(result, expected);
    }

    void swapPosition_data() {
        QTest::addColumn<QByteArray>("gcode");
        QTest::addColumn<QByteArray>("before"); // the text that must start at the position; empty: a failure
        QTest::addColumn<QString>("message");
        const QByteArray sound = QByteArray(GcodeGenerator::finishSoundLine) + "\n";
        const QByteArray end = "; MACHINE_END_GCODE_START\nG1 Z20\n";
        // The position is that of the first sound of the pair. The M1006 W in the expected text
        // tells it from the second sound, which is followed by M84.
        QTest::newRow("two finish sounds")
            << shell(end + sound + "M1006 W\n" + sound + "M84\n") << sound + "M1006 W"
            << "";
        // Here the first sound is followed by M17, so a search that took the first sound in the
        // text would fail.
        QTest::newRow("three finish sounds use the last two")
            << shell(end + sound + "M17\n" + sound + "M1006 W\n" + sound + "M84\n") << sound + "M1006 W"
            << "";
        // A single sound is not enough to mark the place, so the search moves on to the motors-off
        // line. M84 is taken although M73 P100 follows.
        QTest::newRow("one finish sound, M84")
            << shell(end + sound + "M1006 W\nM84\nM73 P100 R0\n") << QByteArray("M84\nM73") << "";
        QTest::newRow("M18 alone") << shell(end + "M400\nM18\n") << QByteArray("M18\n") << "";
        // The offset includes the leading spaces, so text put there does not cut the line in two.
        QTest::newRow("indented M84 with axes")
            << shell(end + "M400\n  M84 X Y\n") << QByteArray("  M84 X Y") << "";
        QTest::newRow("tab before M18") << shell(end + "\tM18 ; off\n") << QByteArray("\tM18 ; off") << "";
        QTest::newRow("M84 with a comment") << shell(end + "M84;off\n") << QByteArray("M84;off") << "";
        QTest::newRow("M73 P100 with a comment")
            << shell(end + "M73 P100 ; done\n") << QByteArray("M73 P100 ; done") << "";
        // These lines look alike but must not match: longer command numbers, P1000, and an M73
        // P100 that is indented, although indentation is allowed for M84. With nothing left, the
        // executable end is used.
        QTest::newRow("not M840, M180, M73 P1000, indented M73 P100")
            << shell(end + "M840\nM180\nM73 P1000\n  M73 P100\nM400\n")
            << QByteArray("; EXECUTABLE_BLOCK_END") << "";
        QTest::newRow("motors-off before the machine end is not used")
            << shell("M84\n" + end + "M400\n") << QByteArray("; EXECUTABLE_BLOCK_END") << "";
        // The position counts bytes, and each Chinese character takes three in UTF-8, so an offset
        // counted in characters would land too early. The next row does the same with bytes that
        // cannot be decoded.
        QTest::newRow("Chinese comment before M84")
            << shell(end + "; 打印完成，关闭电机 ✓\nM84\n") << QByteArray("M84\n") << "";
        QTest::newRow("invalid UTF-8 before M84")
            << shell(end + "; \xff\xfe\xc3 bytes\nM84\n") << QByteArray("M84\n") << "";
        // Only a line feed ends a line. M84 therefore still belongs to the M400 line, and M18 on
        // the next line is the match.
        QTest::newRow("lone carriage return before M84")
            << shell(end + "M400\rM84\nM18\n") << QByteArray("M18\n") << "";
        // With two sounds the machine end marker is not needed. With one sound and no marker the
        // search is refused, as the last row shows.
        QTest::newRow("two finish sounds without machine end")
            << shell(sound + "M1006 W\n" + sound + "M84\n") << sound + "M1006 W"
            << "";
        // shell already closes with an executable end, so there are two; the tail in the expected
        // text proves that the second was taken.
        QTest::newRow("last executable end counts")
            << shell(end + "M400\n") + "; EXECUTABLE_BLOCK_END\n; tail\n"
            << QByteArray("; EXECUTABLE_BLOCK_END\n; tail") << "";

        const QString label = "plate · 盘 2";
        QTest::newRow("already composed") << shell(end + ";start change plate\nG1\n;end change plate\nM84\n")
                                          << QByteArray() << label + " 已包含换盘动作，请导入原始切片。";
        // One marker is enough to treat the G-code as composed, even behind a command on the same
        // line.
        QTest::newRow("only the end marker") << shell(end + "M84 ;end change plate\n") << QByteArray()
                                             << label + " 已包含换盘动作，请导入原始切片。";
        QTest::newRow("no header") << QByteArray(
                                          "G28\n; MACHINE_END_GCODE_START\nM84\n; EXECUTABLE_BLOCK_END\n")
                                   << QByteArray() << label + " 的切片段边界不完整。";
        QTest::newRow("two headers") << "; HEADER_BLOCK_START\n" + shell(end + "M84\n") << QByteArray()
                                     << label + " 的切片段边界不完整。";
        // Both markers exist, but the end counts only if it comes after the header.
        QTest::newRow("executable end only before the header")
            << QByteArray("; EXECUTABLE_BLOCK_END\n; HEADER_BLOCK_START\nM84\n") << QByteArray()
            << label + " 的切片段边界不完整。";
        QTest::newRow("one finish sound without machine end")
            << shell(sound + "M84\n") << QByteArray() << label + " 缺少可识别的机器结束段。";
    }

    void swapPosition() {
        QFETCH(QByteArray, gcode);
        QFETCH(QByteArray, before);
        QFETCH(QString, message);
        const Plate plate = plateFromFile("/prints/plate.gcode.3mf", 2);
        qsizetype position = -1;
        const QString error = failure([&] { position = Converter::swapPosition(gcode, plate); });
        QCOMPARE(error, message);
        if (message.isEmpty()) {
            QVERIFY2(gcode.mid(position).startsWith(before), gcode.mid(position, 40).constData());
            // A position is always the start of a line.
            QVERIFY(position == 0 || gcode.at(position - 1) == '\n');
        }
    }

    void generatedGcodeVariants_data() {
        using GcodeGenerator::MotorsOff;
        QTest::addColumn<int>("sounds");
        // The enum travels through the table as an int, which needs no metatype of its own, and is
        // cast back when the row is read.
        QTest::addColumn<int>("motorsOff");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QByteArray>("before");
        const QByteArray sound(GcodeGenerator::finishSoundLine);
        QTest::newRow("two sounds") << 2 << int(MotorsOff::M84) << true << sound + "\nM17\n";
        QTest::newRow("one sound, M84") << 1 << int(MotorsOff::M84) << true << QByteArray("M84\n");
        QTest::newRow("no sound, M18") << 0 << int(MotorsOff::M18) << true << QByteArray("M18 X Y Z\n");
        QTest::newRow("no sound, indented M84")
            << 0 << int(MotorsOff::IndentedM84) << true << QByteArray("  M84 X Y\n");
        QTest::newRow("no sound, M73 P100")
            << 0 << int(MotorsOff::M73P100) << false << QByteArray("M73 P100 R0\n");
        QTest::newRow("no sound, nothing")
            << 0 << int(MotorsOff::None) << true << QByteArray("; EXECUTABLE_BLOCK_END\n");
    }

    void generatedGcodeVariants() {
        QFETCH(int, sounds);
        QFETCH(int, motorsOff);
        QFETCH(bool, chinese);
        QFETCH(QByteArray, before);
        GcodeGenerator::Spec spec;
        spec.finishSounds = sounds;
        spec.motorsOff = GcodeGenerator::MotorsOff(motorsOff);
        spec.chineseComment = chinese;
        const QByteArray gcode = GcodeGenerator::generate(spec);
        const qsizetype position = Converter::swapPosition(gcode, plateFromFile("/p.3mf", 1));
        QVERIFY2(gcode.mid(position).startsWith(before), gcode.mid(position, 40).constData());
    }

    // What the kit's templates must hold: both markers as the outer lines and
    // nothing else the composer looks for, LF only, no motors-off, and moves
    // inside the A1's 256 mm build volume.
    void shippedTemplates_data() {
        QTest::addColumn<QString>("resource");
        QTest::newRow("electric") << ":/templates/rzt01-electric.gcode";
        QTest::newRow("mechanical") << ":/templates/rzt01-mechanical.gcode";
    }

    void shippedTemplates() {
        QFETCH(QString, resource);
        QFile file(resource);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(resource));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!bytes.contains('\r'));
        const QString text = QString::fromUtf8(bytes);

        SwapOptions options;
        options.bedTarget = 60;
        options.waitSeconds = 30;
        const QString block = Converter::changeBlock(text, options);
        QVERIFY(block.contains(text.trimmed()));
        QCOMPARE(text.count(QString(Converter::swapStart)), 1);
        QCOMPARE(text.count(QString(Converter::swapEnd)), 1);
        for (const char* marker : {Converter::header, Converter::finishSound, Converter::machineEnd,
                                   Converter::executableEnd, "; SKIPTYPE", "; SKIPPABLE_END"})
            QVERIFY2(!bytes.contains(marker), marker);

        // Positioning mode carries over from line to line, as in the printer. The check starts in
        // absolute mode, so a template must switch to G91 itself before a lift.
        bool relative = false;
        double z = 0;
        const QRegularExpression axis("([XYZ])(-?[0-9.]+)");
        for (const QString& raw : text.split('\n')) {
            // Comments are cut off first, so neither an M84 nor a coordinate mentioned in one is
            // taken for a command.
            const QString line = raw.section(';', 0, 0).trimmed();
            QVERIFY2(!QRegularExpression("^M(18|84)\\b").match(line).hasMatch(), qPrintable(line));
            if (line == "G91")
                relative = true;
            else if (line == "G90")
                relative = false;
            // The space after the number keeps commands such as G17 out while letting G1 moves
            // through.
            if (!line.startsWith("G0 ") && !line.startsWith("G1 "))
                continue;
            auto it = axis.globalMatch(line);
            while (it.hasNext()) {
                const auto match = it.next();
                const double value = match.captured(2).toDouble();
                // Relative moves may only raise Z, by at most 10 each, and absolute moves may not
                // touch Z at all. The height above the print is unknown to a template, so an
                // absolute Z could drive the nozzle into it.
                if (relative) {
                    QCOMPARE(match.captured(1), QString("Z"));
                    QVERIFY(value > 0 && value <= 10);
                    z += value;
                } else {
                    QVERIFY2(value >= 0 && value <= 256, qPrintable(line));
                    QVERIFY2(match.captured(1) != "Z", "Z moves only relatively, by a bounded lift");
                }
            }
        }
        QVERIFY2(!relative, "the template restores absolute positioning");
        // The lifts are also limited as a sum: two of 6 would each pass above, but their total of
        // 12 fails here. A template without a lift fails as well.
        QVERIFY(z > 0 && z <= 10);
    }
};

QTEST_GUILESS_MAIN(SwapBlockTest)
#include "tst_swapblock.moc"
