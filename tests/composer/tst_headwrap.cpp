/*
 * Checks Converter::suppressPitVisit, which cuts a fixed run of nine action lines out of head-wrap
 * sections of G-code and throws PlateError for sections it cannot identify. Small hand-built
 * sections go through removal() together with the expected bytes or error message, and two more
 * sit on either side of the look-ahead limit. Generated G-code with up to 300 sections is compared
 * with a plain second implementation, removeOneByOne(). The constants below are shared by the
 * hand-built inputs, the expected results and the byte counts.
 */
#include "composer/converter.h"
#include "composer/platerror.h"
#include "support/gcodegenerator.h"

#include <QtTest>

namespace {

// The line feeds on both sides make this a whole line that follows another one, so it is not found
// at the very start of a G-code.
const QByteArray marker = "\n; SKIPTYPE: head_wrap_detect\n";
// Four lines. The first, M622.1 S1, is also one of the two lines that end a removal, so a scan for
// the end has to begin after the header.
const QByteArray header = "M622.1 S1\nM1002 judge_flag g39_3rd_layer_detect_flag\nM622 J1\n"
                          "; enable nozzle clog detect at 3rd layer\n";
// Nine lines, 85 bytes together. Another order, another coordinate or a tenth action makes the
// composer refuse the section; blanks and tabs around a line do not.
const QByteArray visit =
    "M400\nG90\nM83\nM204 S5000\nG0 Z2 F4000\nG0 X261 Y250 F20000\nM400 P200\nG39 S1\nG0 Z2 F4000\n";

QByteArray section(const QByteArray& body) {
    return "; SKIPPABLE_START" + marker + body + "; SKIPPABLE_END\n";
}

QByteArray around(const QByteArray& sections) {
    return "; CHANGE_LAYER\nG1 X10 Y10 E1\n" + sections + "G1 X20 Y20 E1\n";
}

// The removal done the slow, obvious way: one section after the other, each
// visit line cut out of the whole G-code on its own. The composer's single
// pass must give the same bytes.
QByteArray removeOneByOne(QByteArray gcode) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = gcode.indexOf(marker, from);
        if (found < 0)
            return gcode;
        const qsizetype body = found + marker.size();
        const qsizetype end = gcode.indexOf("; SKIPPABLE_END", body);
        QList<QByteArray> lines = gcode.mid(body, end - body).split('\n');
        QList<qsizetype> starts;
        qsizetype at = body;
        for (const QByteArray& line : lines) {
            starts << at;
            // split() drops the line feed, so 1 is added to keep these offsets into the whole
            // G-code.
            at += line.size() + 1;
        }
        QList<qsizetype> remove;
        // Index 4 is the first line after the header, which has to stay.
        for (qsizetype i = 4; i < lines.size(); ++i) {
            const QByteArray text = lines[i].trimmed();
            if (text == "M622.1 S1" || text == "M623")
                break;
            if (!text.isEmpty() && !text.startsWith(';'))
                remove << i;
        }
        if (lines.size() >= 4 && lines[0].trimmed() == "M622.1 S1") {
            // From the last line to the first: a removal shifts only what lies behind it, so the
            // offsets of the earlier lines stay right.
            for (qsizetype k = remove.size() - 1; k >= 0; --k)
                gcode.remove(starts[remove[k]], lines[remove[k]].size() + 1);
        }
        // The bytes before body have not moved, and searching from there cannot find the same
        // marker again.
        from = body;
    }
}

} // namespace

class HeadWrapTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void removal_data() {
        QTest::addColumn<QByteArray>("gcode");
        QTest::addColumn<QByteArray>("expected"); // empty: unchanged
        QTest::addColumn<QString>("message");
        const QString unknownVisit = "遇到未识别的回坑动作，请检查切片或关闭「不进行裹头检测」。";

        QTest::newRow("no section") << around("M400\nG39 S1\n") << QByteArray() << "";
        QTest::newRow("one section") << around(section(header + "; note\n" + visit + "M623\n"))
                                     << around(section(header + "; note\n" + "M623\n")) << "";
        // Two bytes are added before G90 and three around G39 S1. The blank line before M623 is
        // not an action and has to stay.
        QByteArray indented = visit;
        indented.replace("G90\n", "  G90\n").replace("G39 S1\n", "\tG39 S1  \n");
        QTest::newRow("indented visit lines")
            << around(section(header + indented + "\nM623\n")) << around(section(header + "\nM623\n")) << "";
        QTest::newRow("terminator M622.1 S1 and lines after it")
            << around(section(header + visit + "M622.1 S1\nG1 X5\n"))
            << around(section(header + "M622.1 S1\nG1 X5\n")) << "";
        QTest::newRow("header then terminator") << around(section(header + "M623\n")) << QByteArray() << "";
        QTest::newRow("other section without G39")
            << around(section("M622.1 S0\nM1002 judge_flag timelapse\nM971\nM623\n")) << QByteArray() << "";
        QTest::newRow("marker at the very start")
            << "; SKIPTYPE: head_wrap_detect\n" + header + visit + "M623\n; SKIPPABLE_END\n"
            << QByteArray() << "";
        QByteArray reordered = visit;
        reordered.replace("G90\nM83\n", "M83\nG90\n");
        QTest::newRow("visit in another order")
            << around(section(header + reordered + "M623\n")) << QByteArray() << unknownVisit;
        QByteArray changed = visit;
        changed.replace("X261 Y250", "X260 Y250");
        QTest::newRow("visit line changed")
            << around(section(header + changed + "M623\n")) << QByteArray() << unknownVisit;
        QTest::newRow("tenth action line")
            << around(section(header + visit + "G1 X1\nM623\n")) << QByteArray() << unknownVisit;
        QByteArray withCarriageReturn = visit;
        withCarriageReturn.replace("M83\n", "M83\r\n");
        QTest::newRow("carriage return stays part of a line")
            << around(section(header + withCarriageReturn + "M623\n")) << QByteArray() << unknownVisit;
        // The first line is M622.1 S0 instead of S1, yet a G39 is inside, so the section is
        // refused. The timelapse section above begins with the same line but has no G39, and
        // passes unchanged.
        QTest::newRow("unknown section with G39")
            << around(section(
                   "M622.1 S0\nM1002 judge_flag g39_3rd_layer_detect_flag\nM622 J1\nG39 S1 P2\nM623\n"))
            << QByteArray() << "遇到未识别的回坑检测动作，请检查切片或关闭「不进行裹头检测」。";
        QTest::newRow("no terminator")
            << around(section(header + visit)) << QByteArray() << "裹头检测段不完整。";
        QTest::newRow("section end too far")
            << around(section(header + visit + "M623\n" + QByteArray(5000, ';') + "\n")) << QByteArray()
            << "无法确认裹头检测段的边界，请检查切片或关闭「不进行裹头检测」。";
        QTest::newRow("later section fails, nothing changed")
            << around(section(header + visit + "M623\n") + section(header + changed + "M623\n"))
            << QByteArray() << unknownVisit;
    }

    void removal() {
        QFETCH(QByteArray, gcode);
        QFETCH(QByteArray, expected);
        QFETCH(QString, message);
        // The call edits its argument in place, so a copy goes in. After a throw this copy must
        // still equal the input, even when an earlier section could have been edited.
        QByteArray edited = gcode;
        QString error;
        try {
            Converter::suppressPitVisit(edited);
        } catch (const PlateError& failure) {
            error = failure.message();
        }
        QCOMPARE(error, message);
        QCOMPARE(edited, expected.isEmpty() ? gcode : expected);
    }

    void sectionEndJustInsideTheLookAhead() {
        // The end marker's last byte is the 4096th after the section marker.
        const QByteArray body = header + visit + "M623\n";
        // 15 is the length of the end marker and 1 the line feed before it: body and filler take
        // 4080 bytes, the line feed makes 4081, the marker 4096. The extra semicolon in tooFar
        // makes 4097, which is refused.
        const QByteArray filler(4096 - body.size() - 15 - 1, ';');
        QByteArray gcode = around("; SKIPPABLE_START" + marker + body + filler + "\n; SKIPPABLE_END\n");
        Converter::suppressPitVisit(gcode);
        QVERIFY(!gcode.contains("G39 S1"));
        QByteArray tooFar = around("; SKIPPABLE_START" + marker + body + filler + ";\n; SKIPPABLE_END\n");
        QVERIFY_THROWS_EXCEPTION(PlateError, Converter::suppressPitVisit(tooFar));
    }

    void everyLayerSectionAsOneByOne_data() {
        QTest::addColumn<int>("sections");
        QTest::addColumn<bool>("indent");
        QTest::newRow("one") << 1 << false;
        QTest::newRow("one per layer, indented") << 40 << true;
        QTest::newRow("many") << 300 << false;
    }

    void everyLayerSectionAsOneByOne() {
        QFETCH(int, sections);
        QFETCH(bool, indent);
        GcodeGenerator::Spec spec;
        spec.layers = 40;
        spec.headWrapSections = sections;
        spec.indentVisit = indent;
        const QByteArray gcode = GcodeGenerator::generate(spec);
        QCOMPARE(gcode.count("; SKIPTYPE: head_wrap_detect"), sections);
        QByteArray edited = gcode;
        Converter::suppressPitVisit(edited);
        QCOMPARE(edited, removeOneByOne(gcode));
        QCOMPARE(edited.count("G39 S1"), 0);
        QCOMPARE(edited.count("M1002 judge_flag g39_3rd_layer_detect_flag"), sections);
        // Nothing but the visits may be gone: 40 indented sections lose 40 * (85 + 6) = 3640
        // bytes, where 6 is what the indentation adds to one visit.
        QCOMPARE(gcode.size() - edited.size(), qsizetype(sections) * (visit.size() + (indent ? 6 : 0)));
    }
};

// Runs without a GUI application. Q_OBJECT stands in a source file here, so the moc output has to
// be included after the class.
QTEST_GUILESS_MAIN(HeadWrapTest)
#include "tst_headwrap.moc"
