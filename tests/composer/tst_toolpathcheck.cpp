/*
 * Runs each G-code sample through a reference route and a streaming route and compares the
 * resulting text, either "ok" or the error's message. The reference reads the toolpath whole and
 * then looks for its swap position. The streaming side is tried once through the archive and then
 * with pieces cut by hand. No row states an expected verdict, so a row passes as long as both
 * routes agree, whichever way they decide.
 */
#include "composer/archive.h"
#include "composer/converter.h"
#include "composer/platerror.h"
#include "composer/toolpathcheck.h"
#include "support/gcodegenerator.h"
#include "support/threemfbuilder.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Puts endSection between the G28 line and the executable end marker exactly as given. It must
// bring its own final line feed, or the end marker continues its last line.
QByteArray toolpathShell(const QByteArray& endSection) {
    return "; HEADER_BLOCK_START\n; HEADER_BLOCK_END\n; EXECUTABLE_BLOCK_START\nG28\n" + endSection +
           "; EXECUTABLE_BLOCK_END\n";
}

QByteArray generated(const std::function<void(GcodeGenerator::Spec&)>& change) {
    GcodeGenerator::Spec spec;
    change(spec);
    return GcodeGenerator::generate(spec);
}

// Returns the message rather than a flag, so two routes that refuse for different reasons count as
// different. Only PlateError is turned into text; other exceptions escape.
template <typename Call> QString outcome(Call call) {
    try {
        call();
    } catch (const PlateError& error) {
        return error.message();
    }
    return QStringLiteral("ok");
}

} // namespace

// The import checks G-code as it streams; it must refuse exactly what
// reading it whole and searching its swap position refuses.
class ToolpathCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void agreesWithReadingWhole_data() {
        QTest::addColumn<QByteArray>("gcode");
        QTest::addColumn<int>("checksum"); // 0 none, 1 right, 2 wrong
        const QByteArray sound = QByteArray(GcodeGenerator::finishSoundLine) + "\n";
        const QByteArray end = "; MACHINE_END_GCODE_START\nG1 Z20\n";
        QTest::newRow("generated") << generated([](auto&) {}) << 1;
        QTest::newRow("generated CR LF") << generated([](auto& spec) { spec.crlf = true; }) << 1;
        QTest::newRow("wrong checksum") << generated([](auto&) {}) << 2;
        QTest::newRow("no machine end, one sound") << generated([](auto& spec) {
            spec.machineEndMarker = false;
            spec.finishSounds = 1;
        }) << 0;
        QTest::newRow("no machine end, two sounds")
            << generated([](auto& spec) { spec.machineEndMarker = false; }) << 0;
        QTest::newRow("no machine end, two sounds, CR LF") << generated([](auto& spec) {
            spec.machineEndMarker = false;
            spec.crlf = true;
        }) << 0;
        QTest::newRow("sound at the very start") << sound + toolpathShell("M1006 W\n" + sound) << 0;
        // Each sound follows a move on the same line, so a search that expects a line feed before
        // it finds neither.
        QTest::newRow("sounds without line feed before") << toolpathShell("G1 X1 " + sound + "G1 X2 " + sound) << 0;
        QTest::newRow("sounds after the executable end") << toolpathShell(sound + "M17\n") + sound << 0;
        QTest::newRow("sounds before the header") << sound + sound + toolpathShell("M84\n") << 0;
        QTest::newRow("machine end before the header") << end + toolpathShell("M84\n") << 0;
        QTest::newRow("machine end after the executable end") << toolpathShell("M84\n") + end << 0;
        // Both markers share one line, with no line feed between them.
        QTest::newRow("machine end straddling the executable end")
            << QByteArray("; HEADER_BLOCK_START\n; MACHINE_END_GCODE_START; EXECUTABLE_BLOCK_END\n") << 0;
        QTest::newRow("swap start") << toolpathShell(end + ";start change plate\n") << 0;
        QTest::newRow("swap end only") << toolpathShell(end + "G1 ;end change plate\n") << 0;
        QTest::newRow("no header") << QByteArray("; MACHINE_END_GCODE_START\n; EXECUTABLE_BLOCK_END\n") << 0;
        QTest::newRow("two headers") << "; HEADER_BLOCK_START\n" + toolpathShell(end) << 0;
        QTest::newRow("executable end only before header")
            << QByteArray("; EXECUTABLE_BLOCK_END\n; HEADER_BLOCK_START\n; MACHINE_END_GCODE_START\n") << 0;
        QTest::newRow("executable end overlapping the header")
            << QByteArray("; HEADER_BLOCK_START; EXECUTABLE_BLOCK_END\n") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("invalid UTF-8") << toolpathShell(end + "; \xb4\xf2\xd3\xa1\nM84\n") << 1;
        // 0xe6 opens a three-byte character and the input stops after two, so the fault shows only
        // once the input is known to have ended.
        QTest::newRow("truncated sequence at the end") << toolpathShell(end + "M84\n") + "\xe6\x89" << 0;
        QTest::newRow("overlong form") << toolpathShell(end + "; \xc0\xaf\n") << 0;
        // Valid characters of three and four bytes, which the small piece sizes below cut apart.
        QTest::newRow("Chinese everywhere") << toolpathShell(end + "; 打印完成 ✓ 𝄞\nM84\n") + "; 结束\n" << 1;
        QTest::newRow("invalid and composed") << toolpathShell(end + ";start change plate\xff\n") << 0;
    }

    void agreesWithReadingWhole() {
        QFETCH(QByteArray, gcode);
        QFETCH(int, checksum);
        QTemporaryDir dir;
        ThreeMf::PlateSpec spec;
        spec.gcode = gcode;
        if (checksum == 1)
            spec.md5 = ThreeMf::md5Text(gcode, true, "\n");
        else if (checksum == 2)
            spec.md5 = ThreeMf::md5Text(gcode + " ");
        const QString path = ThreeMf::Builder().plate(spec).write(dir.filePath("check.gcode.3mf"));
        const Archive archive(QUrl::fromLocalFile(path));
        const Plate plate(std::nullopt, QUrl::fromLocalFile(path), 1, 0, 0, "0.4", {}, std::nullopt);

        // The order decides which message wins: when readToolpath throws, swapPosition never runs.
        // Input with several faults must therefore give the same first refusal when streamed.
        const QString expected = outcome([&] {
            const QByteArray toolpath = Converter::readToolpath(archive, plate);
            Converter::swapPosition(toolpath, plate);
        });
        QCOMPARE(outcome([&] { ToolpathCheck::verify(archive, plate); }), expected);
        // Pieces of every size, so markers and characters fall across their edges.
        for (qsizetype size : {1, 2, 3, 5, 17, 36, 64, 4096}) {
            // A new check for each size, since feeding builds up state. With size 17, 40 bytes
            // arrive as 17, 17 and 6; the empty row goes to finish without any feed.
            ToolpathCheck check;
            for (qsizetype from = 0; from < gcode.size(); from += size)
                check.feed(QByteArrayView(gcode).sliced(from, std::min(size, gcode.size() - from)));
            // Only finish runs inside outcome, so a PlateError thrown by feed would escape instead
            // of being compared.
            QCOMPARE(outcome([&] { check.finish(archive, plate); }), expected);
        }
    }
};

QTEST_GUILESS_MAIN(ToolpathCheckTest)
#include "tst_toolpathcheck.moc"
