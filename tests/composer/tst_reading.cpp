/*
 * Checks how Converter reads a sliced 3MF file: finding the plates and their metadata, choosing
 * thumbnails, judging checksums and reading the G-code. Tests of whole files build an archive with
 * ThreeMf::Builder, may patch its headers with ZipPatch so that they no longer describe the data,
 * then load it through loadFile() and compare plates or error messages. WorkFolder's watcher and
 * Archive's count of started tools show what a load does on the way. Both are static, so a watcher
 * has to be cleared after use and the count is read as a difference.
 */
#include "composer/archive.h"
#include "composer/converter.h"
#include "composer/platerror.h"
#include "composer/workfolder.h"
#include "support/asynctest.h"
#include "support/gcodegenerator.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"
#include "support/zippatch.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

using ThreeMf::Builder;
using ThreeMf::PlateSpec;

namespace {

using TestSupport::failure;

// Verifies unless told otherwise. Tests with tiny or deliberately faulty G-code pass false, as
// verification would refuse the file before the point under test is reached.
std::vector<Plate> loadFile(const QString& path, bool verify = true) {
    return Converter::load(QUrl::fromLocalFile(path), verify);
}

QByteArray gcodeWith(const std::function<void(GcodeGenerator::Spec&)>& change) {
    GcodeGenerator::Spec spec;
    change(spec);
    return GcodeGenerator::generate(spec);
}

// Makes missing parent folders first, which lets a test plant files under a folder name it has
// just renamed away. QVERIFY returns from this function alone: after a failed open the test counts
// as failed, but the caller goes on.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The digest is taken of exactly the bytes that are stored, so altered G-code still passes the
// checksum and is judged by the alteration itself. Without a checksum md5 stays unset, which is
// not the same as an empty digest.
PlateSpec plateWithGcode(int number, const QByteArray& gcode, bool withChecksum = true) {
    PlateSpec spec;
    spec.number = number;
    spec.gcode = gcode;
    if (withChecksum)
        spec.md5 = ThreeMf::md5Text(gcode);
    return spec;
}

QString smallThumbnail(int number) {
    return "Metadata/plate_" + QString::number(number) + "_small.png";
}

// A thumbnail of `size` bytes of its own for each plate, packing into about
// as much as it holds.
QByteArray thumbnailOf(int number, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Starts a linear congruential sequence modulo 2^32. The multiplier is odd, so different plate
    // numbers give different starts, and the same number gives the same bytes: a test can work out
    // the expected thumbnail again instead of storing it.
    quint32 state = quint32(number) * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a sequence repeat after short periods, which would pack well; the
        // top byte is the least regular.
        byte = char(state >> 24);
    }
    return bytes;
}

// How much unzip wrote into the folders the small entries come out into,
// all of which a load holds until it ends.
class EntriesFolderWatch {
public:
    EntriesFolderWatch() {
        // The watcher keeps a pointer to this object, so the object must stay where it is and the
        // destructor has to take the watcher out again.
        WorkFolder::setWatcher([this](const QString& folder, const char* moment) {
            // Other work folders are left out, and so are moments other than the one after the
            // tool has run.
            if (qstrcmp(moment, "ran") != 0 || !QFileInfo(folder).fileName().startsWith("zarvo-entries-"))
                return;
            qint64 bytes = 0;
            // Goes into subfolders, as entries keep their path such as Metadata/..., and counts
            // hidden files too.
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                files.next();
                bytes += files.fileInfo().size();
            }
            // Added up over the calls, since one load may use more than one such folder and it is
            // the sum that has to stay within the budget.
            m_written += bytes;
        });
    }
    ~EntriesFolderWatch() { WorkFolder::setWatcher({}); }
    qint64 written() const { return m_written; }

private:
    qint64 m_written = 0;
};

} // namespace

class ReadingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plateNumber_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number"); // 0: none
        QTest::newRow("G-code") << "Metadata/plate_1.gcode" << 1;
        QTest::newRow("checksum") << "Metadata/plate_12.gcode.md5" << 12;
        QTest::newRow("zero") << "Metadata/plate_0.gcode" << 0;
        // Converted loosely, 02 and +2 would both give 2 and name the same plate twice. Only plain
        // digits without sign or leading zero count.
        QTest::newRow("leading zero") << "Metadata/plate_02.gcode" << 0;
        QTest::newRow("sign") << "Metadata/plate_+2.gcode" << 0;
        QTest::newRow("negative") << "Metadata/plate_-2.gcode" << 0;
        QTest::newRow("blank") << "Metadata/plate_ 2.gcode" << 0;
        QTest::newRow("no number") << "Metadata/plate_.gcode" << 0;
        // Above 2147483647, the largest 32-bit int: it gives no number rather than a wrapped one.
        QTest::newRow("too large") << "Metadata/plate_99999999999.gcode" << 0;
        QTest::newRow("picture") << "Metadata/plate_1.png" << 0;
        QTest::newRow("double extension") << "Metadata/plate_1.gcode.gcode" << 0;
        QTest::newRow("other case") << "metadata/plate_1.gcode" << 0;
        QTest::newRow("other folder") << "Other/plate_1.gcode" << 0;
    }

    void plateNumber() {
        QFETCH(QString, name);
        QFETCH(int, number);
        // No number becomes 0, which the rows use for a name that belongs to no plate.
        QCOMPARE(Converter::plateNumber(name).value_or(0), number);
    }

    void plateElementAndValue() {
        const XmlDocument document = XmlDocument::parse(R"(<?xml version="1.0"?>
<config>
  <plate><metadata key="weight" value="1"/><metadata key="index" value="x"/><metadata key="index" value="3"/></plate>
  <other><metadata key="index" value="3"/></other>
  <plate><metadata key="index" value="+3"/><metadata key="prediction" value="60"/>
         <metadata key="prediction" value="90"/><metadata key="nozzle_diameters"/></plate>
  <plate><metadata key="index" value="4"/></plate>
</config>)");
        QVERIFY(!Converter::plateElement(document, 1));
        // The first plate has index x before index 3, and the first value of a key counts, so it
        // is passed over, as is the element that is not a plate. The match is the one with index
        // +3: here a sign is accepted, unlike in entry names.
        const XmlNode* third = Converter::plateElement(document, 3);
        QVERIFY(third);
        // This plate has 60 and then 90, so the first value is taken. No other element has a
        // prediction, which also shows that the right plate was found.
        QCOMPARE(Converter::value("prediction", *third), std::optional<QString>("60"));
        // The key is present but has no value attribute, which reads as no value.
        QCOMPARE(Converter::value("nozzle_diameters", *third), std::nullopt);
        // Only the first plate has a weight; the search must not leave the element it was given.
        QCOMPARE(Converter::value("weight", *third), std::nullopt);
        QVERIFY(Converter::plateElement(document, 4));
        QVERIFY(!Converter::plateElement(XmlDocument(), 1));
    }

    void loadsPlatesInNumberOrder() {
        QTemporaryDir dir;
        PlateSpec ten = PlateSpec::generated(10);
        // Unusual but readable: a negative count, an exponent and a trailing zero. They have to
        // come out as -5, 100.0 and the unchanged text 0.40.
        ten.prediction = "-5";
        ten.weight = "1e2";
        ten.nozzle = "0.40";
        // Without its small picture this plate gets the large one as preview; plate 3 below has
        // neither and ends up with none.
        ten.smallPicture = false;
        ten.filaments = {{{"id", "2"}, {"type", "PETG"}, {"color", "#00FF00"}, {"used_g", "3"}},
                         {{"id", "4"}, {"type", "PLA"}}};
        // The full name and the lower-case a1 below are both accepted as the same printer.
        ten.printerModel = "Bambu Lab A1";
        PlateSpec two = PlateSpec::generated(2);
        two.printerModel = "a1";
        PlateSpec noPictures = PlateSpec::generated(3);
        noPictures.picture = noPictures.smallPicture = false;
        // Added as 10, 2, 3 and expected as 2, 3, 10: the order is by number, as by text 10 would
        // come before 2. The square brackets in the file name are wildcard characters to unzip, so
        // the path must reach it in a form it takes literally.
        const QString path =
            Builder().plate(ten).plate(two).plate(noPictures).write(dir.filePath("多盘 [1].gcode.3mf"));
        // Loaded through the link, the plates have to name the target as their source; the file
        // name and the source ID below are the target's as well.
        QVERIFY(QFile::link(path, dir.filePath("link.3mf")));

        const std::vector<Plate> plates = loadFile(dir.filePath("link.3mf"));
        QCOMPARE(plates.size(), size_t(3));
        QCOMPARE(plates[0].number, 2);
        QCOMPARE(plates[1].number, 3);
        QCOMPARE(plates[2].number, 10);
        for (const Plate& plate : plates) {
            QCOMPARE(plate.source, QUrl::fromLocalFile(path));
            // What the file does not say gets a fixed start: no queueID, one copy and no
            // displayName.
            QVERIFY(!plate.queueID);
            QCOMPARE(plate.copies, 1);
            QVERIFY(!plate.displayName);
            QCOMPARE(plate.filename(), QString("多盘 [1]"));
        }
        QCOMPARE(plates[0].seconds, qint64(2882));
        QCOMPARE(plates[0].grams, 9.01);
        QCOMPARE(plates[0].nozzle, QString("0.4"));
        QCOMPARE(plates[0].preview, std::optional(ThreeMf::picture(2, true)));
        QCOMPARE(plates[1].preview, std::nullopt);
        QCOMPARE(plates[2].seconds, qint64(-5));
        QCOMPARE(plates[2].grams, 100.0);
        QCOMPARE(plates[2].nozzle, QString("0.40"));
        QCOMPARE(plates[2].preview, std::optional(ThreeMf::picture(10, false)));
        QCOMPARE(plates[2].filaments.size(), size_t(2));
        QCOMPARE(plates[2].filaments[0].attributes.size(), size_t(4));
        QCOMPARE(plates[2].filaments[0].attribute("used_g"), QString("3"));
        QCOMPARE(plates[2].filaments[0].color(), QString("#00FF00"));
        QCOMPARE(plates[2].filaments[1].id(), QString("4"));
        // This filament has no color attribute; asking for it gives an empty text instead of a
        // failure.
        QCOMPARE(plates[2].filaments[1].color(), QString());
        QCOMPARE(plates[2].sourceID(), path + "#10");
    }

    void unreadableNumbersGiveZero_data() {
        QTest::addColumn<std::optional<QString>>("prediction");
        QTest::addColumn<std::optional<QString>>("weight");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<double>("grams");
        QTest::newRow("missing") << std::optional<QString>() << std::optional<QString>() << qint64(0) << 0.0;
        // The prediction has to be a whole number: 12.5 becomes 0 and is not cut down to 12.
        QTest::newRow("decimal prediction, empty weight")
            << std::optional<QString>("12.5") << std::optional<QString>("") << qint64(0) << 0.0;
        // Blanks are not trimmed, neither in front of the prediction nor behind the weight.
        QTest::newRow("blanks") << std::optional<QString>(" 12") << std::optional<QString>("3.5 ")
                                << qint64(0) << 0.0;
        // 1h is not read as 1, and nan, which number parsers commonly accept, must not reach the
        // grams.
        QTest::newRow("not numbers") << std::optional<QString>("1h") << std::optional<QString>("nan")
                                     << qint64(0) << 0.0;
        // The two fields are judged apart: +7 is read as 7 seconds although the weight beside it
        // is unusable.
        QTest::newRow("infinity") << std::optional<QString>("+7") << std::optional<QString>("inf")
                                  << qint64(7) << 0.0;
        QTest::newRow("plain") << std::optional<QString>("3600") << std::optional<QString>(".5")
                               << qint64(3600) << 0.5;
    }

    void unreadableNumbersGiveZero() {
        QFETCH(std::optional<QString>, prediction);
        QFETCH(std::optional<QString>, weight);
        QFETCH(qint64, seconds);
        QFETCH(double, grams);
        QTemporaryDir dir;
        PlateSpec spec = PlateSpec::generated(1);
        spec.prediction = prediction;
        spec.weight = weight;
        const auto plates = loadFile(Builder().plate(spec).write(dir.filePath("n.3mf")), false);
        QCOMPARE(plates.at(0).seconds, seconds);
        QCOMPARE(plates.at(0).grams, grams);
    }

    void refusedFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("only plates 0 and 02") << "no plates"
                                              << "没有找到切片 G-code。请在 Bambu Studio 切片后导出打印盘。";
        QTest::newRow("no slice metadata") << "no slice info"
                                           << "3MF 缺少 Metadata/slice_info.config。";
        QTest::newRow("plate without element") << "no element"
                                               << "盘 2 缺少切片信息。";
        QTest::newRow("printer A1M") << "A1M"
                                     << "盘 1 的打印机型号为 A1M，请选择拓竹 A1 切片。";
        QTest::newRow("printer missing") << "no model"
                                         << "盘 1 的打印机型号为 未知，请选择拓竹 A1 切片。";
        QTest::newRow("checksum mismatch") << "bad checksum"
                                           << "part · 盘 1 的原始 G-code 校验失败。请重新导出切片。";
        QTest::newRow("empty checksum") << "empty checksum"
                                        << "part · 盘 1 的原始 G-code 校验失败。请重新导出切片。";
        QTest::newRow("G-code not UTF-8") << "latin"
                                          << "盘 1 的 G-code 编码无法读取。";
        QTest::newRow("already composed") << "composed"
                                          << "part · 盘 1 已包含换盘动作，请导入原始切片。";
        QTest::newRow("no machine end") << "no machine end"
                                        << "part · 盘 1 缺少可识别的机器结束段。";
        QTest::newRow("G-code declared over 1 GiB") << "declared size"
                                                    << "盘 1 的 G-code 超过 1 GiB，无法使用。";
    }

    void refusedFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The branches below only alter the builder or this plate, which is added after them, so a
        // change made in a branch still reaches the archive.
        Builder builder;
        PlateSpec plate = PlateSpec::generated(1);
        // Plate 1 loses its own G-code and checksum, so the only G-code left lies under two names
        // that give no plate number.
        if (kind == "no plates") {
            builder.entry("Metadata/plate_0.gcode", *plate.gcode)
                .entry("Metadata/plate_02.gcode", *plate.gcode);
            plate.gcode.reset();
            plate.md5.reset();
        } else if (kind == "no slice info") {
            builder.remove("Metadata/slice_info.config");
        } else if (kind == "no element") {
            // Plate 1 stays complete, so the message has to name plate 2.
            PlateSpec second = PlateSpec::generated(2);
            second.element = false;
            builder.plate(second);
        } else if (kind == "A1M") {
            plate.printerModel = "A1M";
        } else if (kind == "no model") {
            plate.printerModel.reset();
        } else if (kind == "bad checksum") {
            plate.md5 = ThreeMf::md5Text("something else");
        } else if (kind == "empty checksum") {
            // Present but empty, unlike the reset above, which leaves the checksum out. A file
            // without a checksum passes verification, as toolpathTurnsCrLfIntoLf() shows; one with
            // an empty checksum does not.
            plate.md5 = QByteArray();
        } else if (kind == "latin") {
            // The byte b4 cannot begin a character in UTF-8. The digest is made after the change,
            // so the checksum passes and the encoding is what the load stumbles over. The two
            // cases below take their digest after the change for the same reason.
            plate = plateWithGcode(1, gcodeWith([](auto&) {}).replace("; 打印完成", "; \xb4\xf2\xd3\xa1"));
        } else if (kind == "composed") {
            QByteArray gcode = *plate.gcode;
            gcode.replace("M84\n", ";start change plate\nG1 Y250\n;end change plate\nM84\n");
            plate = plateWithGcode(1, gcode);
        } else if (kind == "no machine end") {
            plate = plateWithGcode(1, gcodeWith([](auto& spec) {
                                       spec.machineEndMarker = false;
                                       spec.finishSounds = 1;
                                   }));
        }
        builder.plate(plate);
        const QString path = builder.write(dir.filePath("part.gcode.3mf"));
        // The data stay small; only the declared size goes one byte over the limit. An unverified
        // load does not mind, but reading the G-code fails, and so does the verified load after
        // this block, with the same message.
        if (kind == "declared size") {
            QVERIFY(ZipPatch::setDeclaredSize(path, "Metadata/plate_1.gcode",
                                              quint32(Converter::maximumToolpathSize + 1)));
            const Archive archive(QUrl::fromLocalFile(path));
            const Plate loaded = loadFile(path, false).at(0);
            QCOMPARE(failure([&] { Converter::readToolpath(archive, loaded); }), message);
        }
        QCOMPARE(failure([&] { loadFile(path); }), message);
    }

    // A directory that moves bytes from one entry to its neighbour (both
    // sizes shifted, the data untouched, so unzip's own test passes) changes
    // nothing the load reads: the file is judged as with an honest
    // directory. The directory's CRC-32s prove nothing either: unzip checks
    // the data against the local headers' own.
    void shiftedDirectoryChangesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("directoryCrcs"); // listed for the shifted bytes
        QTest::addColumn<QString>("message");
        // Each kind is tried with the directory's CRCs left alone and with CRCs that fit the
        // shifted bytes, so that neither agreement nor disagreement there changes the outcome.
        for (const bool crcs : {false, true}) {
            const char* suffix = crcs ? ", CRCs to match" : "";
            QTest::addRow("slice metadata of another printer%s", suffix)
                << "model" << crcs << "盘 1 的打印机型号为 BL-P001，请选择拓竹 A1 切片。";
            QTest::addRow("digest from the thumbnail%s", suffix)
                << "checksum" << crcs << "part · 盘 1 的原始 G-code 校验失败。请重新导出切片。";
        }
    }

    void shiftedDirectoryChangesNothing() {
        QFETCH(QString, kind);
        QFETCH(bool, directoryCrcs);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString thumbnail = "Metadata/plate_1_small.png";
        PlateSpec plate = PlateSpec::generated(1);
        Builder builder;
        // In name order, which the archive keeps, the checksum entry comes
        // before the thumbnail and the thumbnail right before the metadata.
        QByteArray gains, loses;
        qint64 shift = 0;
        if (kind == "model") {
            // Read honestly, the metadata name printer BL-P001 and the file is refused. The decoy
            // keeps the printer of the generated plate, which loads accept, so a reader led to it
            // by the shifted sizes would let the file through.
            PlateSpec real = plate;
            real.printerModel = "BL-P001";
            real.prediction = "9999";
            PlateSpec decoy = plate;
            decoy.prediction = "111";
            const ThreeMf::TwoFacedDocument document = ThreeMf::twoFaced(
                Builder().plate(real).sliceInfoDocument(), Builder().plate(decoy).sliceInfoDocument());
            builder.plate(plate).sliceInfo(document.bytes);
            gains = thumbnail.toLatin1();
            loses = "Metadata/slice_info.config";
            shift = document.offset;
        } else {
            // The checksum entry holds no digest; the G-code's own leads the
            // thumbnail after it. Both pack well, as unzip's test then looks
            // at no stored size.
            plate.md5 = QByteArray(64, ' ');
            builder.plate(plate).entry(thumbnail, ThreeMf::md5Text(*plate.gcode) + QByteArray(4096, '\0'));
            gains = "Metadata/plate_1.gcode.md5";
            loses = thumbnail.toLatin1();
            shift = 32;
        }
        const QString path = builder.writeInNameOrder(dir.filePath("part.gcode.3mf"));
        // The unpatched archive has to give this message first; only then does the same message
        // after the patch show that nothing changed.
        QCOMPARE(failure([&] { loadFile(path); }), message);

        const auto entries = builder.entries();
        // One entry grows by what the other shrinks, so the sum stays the same: in the checksum
        // case 64 becomes 96 and 32 + 4096 = 4128 becomes 4096.
        QVERIFY(ZipPatch::setDeclaredSize(path, gains, quint32(entries.at(gains).size() + shift)));
        QVERIFY(ZipPatch::setDeclaredSize(path, loses, quint32(entries.at(loses).size() - shift)));
        if (directoryCrcs) {
            // Both entries as one run of bytes, cut at the shifted border: the CRCs are those of
            // the two parts the directory now claims.
            const QByteArray both = entries.at(gains) + entries.at(loses);
            const qsizetype cut = entries.at(gains).size() + shift;
            QVERIFY(ZipPatch::setDirectoryCrc(path, gains, ZipPatch::crc32(both.first(cut))));
            QVERIFY(ZipPatch::setDirectoryCrc(path, loses, ZipPatch::crc32(both.sliced(cut))));
        }
        // Proves the premise that unzip itself finds nothing wrong, which it reports with exit
        // code 0. The null device as input keeps it from waiting for an answer.
        QProcess test;
        test.setStandardInputFile(QProcess::nullDevice());
        test.start("/usr/bin/unzip", {"-tqq", path});
        QVERIFY(test.waitForFinished());
        QCOMPARE(test.exitCode(), 0);
        QCOMPARE(failure([&] { loadFile(path); }, "loaded"), message);
    }

    // Slice metadata that describes one plate of many, each with a mebibyte
    // thumbnail that packs into a few hundred bytes: the load is refused at
    // the first plate without a description, having held no more than the
    // thumbnails of the plates before it.
    void undescribedPlatesAreNotRead() {
        QTemporaryDir dir;
        Builder builder;
        const QByteArray zeros(Converter::maximumPreviewSize, '\0');
        for (int number = 1; number <= 64; ++number) {
            PlateSpec spec;
            spec.number = number;
            spec.gcode = QByteArray("G1 X1\n");
            spec.element = number == 1;
            spec.picture = false;
            builder.plate(spec).entry("Metadata/plate_" + QString::number(number) + "_small.png", zeros);
        }
        const QString path = builder.write(dir.filePath("many.gcode.3mf"));
        // Less than a mebibyte on disk against 64 MiB of unpacked thumbnails, so the size of the
        // file gives no warning.
        QVERIFY(QFileInfo(path).size() < 1 << 20);

        // Created after the archive is built, so that the growth is that of the load. Holding the
        // thumbnails of all 64 plates would take 64 MiB, four times the bound below.
        const TestSupport::PeakMemory memory;
        QCOMPARE(failure([&] { loadFile(path, false); }), QString("盘 2 缺少切片信息。"));
        QVERIFY2(memory.growth() < qint64(16) << 20, qPrintable(QString::number(memory.growth())));
    }

    // Another user renames the folder the small entries come out into aside
    // and puts one of their own in its place, with slice metadata of another
    // printer, another prediction, pictures and digests: the load reads what
    // unzip wrote all the same.
    void swappedEntriesFolderIsNotRead_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("verify");
        // The folder is swapped either as soon as it exists, before anything is in it, or once the
        // tool has run in it.
        for (const char* moment : {"made", "ran"}) {
            for (const bool verify : {false, true})
                QTest::addRow("%s, %s", moment, verify ? "verified" : "unverified") << moment << verify;
        }
    }
    void swappedEntriesFolderIsNotRead() {
        QFETCH(QString, moment);
        QFETCH(bool, verify);
        const TestSupport::OwnTemporaryFolder temporary;
        const QString path = Builder()
                                 .plate(PlateSpec::generated(1))
                                 .plate(PlateSpec::generated(2))
                                 .write(temporary.besides("a1.gcode.3mf"));
        // Never written as an archive; it only supplies the slice metadata document that is
        // planted below.
        Builder racer;
        for (int number : {1, 2}) {
            PlateSpec plate = PlateSpec::generated(number);
            // Each planted piece would show: this printer makes a load fail, 60 seconds differ
            // from the 2882 of a generated plate, and the planted digest does not fit the G-code.
            plate.printerModel = "BL-P001";
            plate.prediction = "60";
            racer.plate(plate);
        }
        int swaps = 0;
        WorkFolder::setWatcher([&](const QString& folder, const char* now) {
            if (moment != QLatin1String(now) || !QFileInfo(folder).fileName().startsWith("zarvo-entries-"))
                return;
            // The counter gives each folder moved aside its own name, as the watcher may be called
            // for more than one and a rename onto an existing name fails. put() then creates a new
            // folder under the old name.
            QVERIFY(QDir().rename(folder, temporary.besides("aside-%1").arg(++swaps)));
            put(folder + "/Metadata/slice_info.config", racer.sliceInfoDocument());
            for (int number : {1, 2}) {
                put(folder + QString("/Metadata/plate_%1_small.png").arg(number), "racer");
                put(folder + QString("/Metadata/plate_%1.gcode.md5").arg(number), ThreeMf::md5Text("racer"));
            }
        });
        // The watcher refers to local variables, so it has to go before they do, also when a check
        // returns early. The guard is declared after them and therefore runs first.
        const auto unwatch = qScopeGuard([] { WorkFolder::setWatcher({}); });

        const std::vector<Plate> plates = loadFile(path, verify);
        // Without a swap the checks below would pass and prove nothing.
        QVERIFY(swaps > 0);
        QCOMPARE(plates.size(), size_t(2));
        for (const Plate& plate : plates) {
            QCOMPARE(plate.seconds, qint64(2882));
            QCOMPARE(plate.preview, std::optional(ThreeMf::picture(plate.number, true)));
        }
    }

    // One call lists the file and one takes the slice metadata and every
    // plate's small entries apart, however many plates there are;
    // verification adds one per plate, for its G-code.
    void toolStartsDoNotGrowWithPlates_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("starts");
        for (const bool verify : {false, true}) {
            for (const int count : {1, 2, 20}) {
                // For 20 plates this expects 2 starts unverified and 2 + 20 = 22 verified.
                QTest::addRow("%d plates, %s", count, verify ? "verified" : "unverified")
                    << count << verify << 2 + (verify ? count : 0);
            }
        }
    }
    void toolStartsDoNotGrowWithPlates() {
        QFETCH(int, count);
        QFETCH(bool, verify);
        QFETCH(int, starts);
        QTemporaryDir dir;
        Builder builder;
        for (int number = 1; number <= count; ++number)
            builder.plate(PlateSpec::generated(number));
        const QString path = builder.write(dir.filePath("plates.gcode.3mf"));
        // Read only after the archive is written, so the difference below belongs to this one
        // load.
        const quint64 before = Archive::toolsStarted();
        const std::vector<Plate> plates = loadFile(path, verify);
        QCOMPARE(int(Archive::toolsStarted() - before), starts);
        QCOMPARE(plates.size(), size_t(count));
        for (const Plate& plate : plates)
            QCOMPARE(plate.preview, std::optional(ThreeMf::picture(plate.number, true)));
    }

    // Thumbnails that pack into almost nothing: the plates keep them in
    // order until the file's budget is spent, and the rest go without.
    void thumbnailsAreBoundedAsAWhole() {
        QTemporaryDir dir;
        Builder builder;
        const QByteArray zeros(Converter::maximumPreviewSize, '\0');
        // The division gives the number of plates whose thumbnails fill the budget exactly; the 16
        // beyond it make sure that the last plate finds nothing left.
        const int count = int(Converter::maximumPreviewsSize / Converter::maximumPreviewSize) + 16;
        for (int number = 1; number <= count; ++number) {
            // No checksum and no machine end, which is enough for an unverified load and keeps the
            // archive small.
            PlateSpec spec;
            spec.number = number;
            spec.gcode = QByteArray("G1 X1\n");
            spec.picture = false;
            builder.plate(spec).entry("Metadata/plate_" + QString::number(number) + "_small.png", zeros);
        }
        const QString path = builder.write(dir.filePath("many.gcode.3mf"));
        QVERIFY(QFileInfo(path).size() < 1 << 20);

        const std::vector<Plate> plates = loadFile(path, false);
        QCOMPARE(plates.size(), size_t(count));
        qint64 kept = 0;
        for (const Plate& plate : plates)
            kept += plate.preview ? plate.preview->size() : 0;
        QVERIFY2(kept <= Converter::maximumPreviewsSize, qPrintable(QString::number(kept)));
        // The first thumbnail is there in full and the last is missing, so the budget is spent in
        // plate order and a picture is not cut to fit.
        QCOMPARE(plates.front().preview, std::optional(zeros));
        QCOMPARE(plates.back().preview, std::nullopt);
    }

    // Hundreds of plates with thumbnails of an ordinary size: every plate
    // keeps its own, and the small entries take no more than two unzip calls
    // beside the listing and the plates' G-code (one for a few plates).
    void manyPlatesKeepTheirThumbnails_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("starts"); // at most
        for (const bool verify : {false, true}) {
            const char* how = verify ? "verified" : "unverified";
            // Two starts for 3 plates, plus one per plate when verified. The 400 plates below hold
            // 400 * 20000 = 8,000,000 bytes of thumbnails and may take one start more.
            QTest::addRow("3 plates, %s", how) << 3 << verify << (verify ? 2 + 3 : 2);
            QTest::addRow("400 plates, %s", how) << 400 << verify << (verify ? 3 + 400 : 3);
        }
    }
    void manyPlatesKeepTheirThumbnails() {
        QFETCH(int, count);
        QFETCH(bool, verify);
        QFETCH(int, starts);
        QTemporaryDir dir;
        Builder builder;
        // An entry added under the same name takes the place of the small picture that the
        // generated plate brings.
        for (int number = 1; number <= count; ++number)
            builder.plate(PlateSpec::generated(number))
                .entry(smallThumbnail(number), thumbnailOf(number, 20000));
        const QString path = builder.write(dir.filePath("plates.gcode.3mf"));
        const quint64 before = Archive::toolsStarted();
        const std::vector<Plate> plates = loadFile(path, verify);
        const int started = int(Archive::toolsStarted() - before);
        QVERIFY2(started <= starts, qPrintable(QString::number(started)));
        QCOMPARE(plates.size(), size_t(count));
        for (const Plate& plate : plates)
            QVERIFY2(plate.preview == thumbnailOf(plate.number, 20000),
                     qPrintable(QString::number(plate.number)));
    }

    // A thumbnail whose data is larger than the directory declares, or that
    // unzip finds damaged, is left out alone; a temporary folder the small
    // entries cannot come out into leaves every plate its thumbnail.
    void onlyThePictureAtFaultIsLeftOut_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("verify");
        for (const char* fault : {"larger than declared", "damaged", "temporary folder missing",
                                  "temporary folder a file", "temporary folder read-only"}) {
            for (const bool verify : {false, true})
                QTest::addRow("%s, %s", fault, verify ? "verified" : "unverified") << fault << verify;
        }
    }
    void onlyThePictureAtFaultIsLeftOut() {
        QFETCH(QString, fault);
        QFETCH(bool, verify);
        const TestSupport::OwnTemporaryFolder temporary;
        const int count = 6;
        const int faulty = 2;
        Builder builder;
        for (int number = 1; number <= count; ++number) {
            // The 300000 bytes are declared as 20000 further down, the true size of the others, so
            // the directory shows nothing odd about this plate.
            const qsizetype size = number == faulty && fault == "larger than declared" ? 300000 : 20000;
            builder.plate(PlateSpec::generated(number))
                .entry(smallThumbnail(number), thumbnailOf(number, size));
        }
        // Written beside the temporary folder and not into it, so the archive survives when that
        // folder is removed, replaced by a file or write-protected below.
        const QString path = builder.write(temporary.besides("plates.gcode.3mf"));
        // 0 means that no plate is at fault, as plate numbers begin at 1. It stays 0 when the
        // temporary folder is the problem, and then every plate has to keep its thumbnail.
        int atFault = 0;
        if (fault == "larger than declared") {
            QVERIFY(ZipPatch::setDeclaredSize(path, smallThumbnail(faulty).toUtf8(), 20000));
            atFault = faulty;
        } else if (fault == "damaged") {
            // The data are intact, but the stored CRC no longer fits them, which unzip reports as
            // damage.
            QVERIFY(ZipPatch::setCrc(path, smallThumbnail(faulty).toUtf8(), 0x12345678));
            atFault = faulty;
        } else if (fault == "temporary folder missing") {
            QVERIFY(QDir(temporary.path()).removeRecursively());
        } else if (fault == "temporary folder a file") {
            QVERIFY(QDir(temporary.path()).removeRecursively());
            put(temporary.path(), "not a folder");
        } else {
            QVERIFY(QFile::setPermissions(temporary.path(), QFile::ReadOwner | QFile::ExeOwner));
            // A privileged user such as root writes in spite of the permissions, and then the
            // fault cannot be produced.
            if (QFile(temporary.path() + "/probe").open(QIODevice::WriteOnly))
                QSKIP("this user writes into any folder");
        }
        const EntriesFolderWatch watch;
        const std::vector<Plate> plates = loadFile(path, verify);
        QCOMPARE(plates.size(), size_t(count));
        for (const Plate& plate : plates) {
            // The generated plate also has a large picture. It stands in for a small one that is
            // missing, as in loadsPlatesInNumberOrder(), but not for one that is faulty.
            if (plate.number == atFault)
                QCOMPARE(plate.preview, std::nullopt);
            else
                QVERIFY2(plate.preview == thumbnailOf(plate.number, 20000),
                         qPrintable(QString::number(plate.number)));
        }
        QVERIFY(watch.written() <= Converter::maximumPreviewsSize);
    }

    // Thumbnails that all declare a little and hold far more: what comes out
    // of the archive stays within the file's budget, and none is kept.
    void lyingThumbnailsStayWithinTheBudget() {
        const TestSupport::OwnTemporaryFolder temporary;
        Builder builder;
        const QByteArray zeros(Converter::maximumPreviewSize, '\0');
        const int count = 40;
        for (int number = 1; number <= count; ++number) {
            PlateSpec spec;
            spec.number = number;
            spec.gcode = QByteArray("G1 X1\n");
            spec.picture = false;
            builder.plate(spec).entry(smallThumbnail(number), zeros);
        }
        const QString path = builder.write(temporary.besides("many.gcode.3mf"));
        // By the directory they come to 40 * 1000 = 40,000 bytes, in truth to 40 thumbnails of the
        // largest size allowed. Adding up declared sizes is therefore not enough to keep a load
        // within its budget.
        for (int number = 1; number <= count; ++number)
            QVERIFY(ZipPatch::setDeclaredSize(path, smallThumbnail(number).toUtf8(), 1000));

        const EntriesFolderWatch watch;
        // Holding 40 thumbnails of a mebibyte at once would go far beyond the 16 MiB allowed
        // below.
        const TestSupport::PeakMemory memory;
        const std::vector<Plate> plates = loadFile(path, false);
        QCOMPARE(plates.size(), size_t(count));
        for (const Plate& plate : plates)
            QCOMPARE(plate.preview, std::nullopt);
        QVERIFY2(watch.written() <= Converter::maximumPreviewsSize,
                 qPrintable(QString::number(watch.written())));
        QVERIFY2(memory.growth() < qint64(16) << 20, qPrintable(QString::number(memory.growth())));
    }

    // A load killed on its way leaves its folder of small entries behind; the
    // next load of a later run removes it, and only folders nobody holds.
    void abandonedEntriesFoldersAreTidied() {
        const TestSupport::OwnTemporaryFolder temporary;
        // The object is a temporary, gone at the end of this statement and its lock with it, while
        // the folder stays: the same state that a killed load leaves.
        WorkFolder::makeLocked(temporary.path(), "zarvo-entries-")
            .write("Metadata/slice_info.config", "left");
        // Lives until the end of the test, so its folder is still locked while the load tidies up.
        const WorkFolder held = WorkFolder::makeLocked(temporary.path(), "zarvo-entries-");
        QCOMPARE(temporary.entries().size(), 2);
        const QString path =
            Builder().plate(PlateSpec::generated(1)).write(temporary.besides("one.gcode.3mf"));
        QCOMPARE(loadFile(path, false).size(), size_t(1));
        // Neither the abandoned folder nor the one the load made for itself may be left. The
        // archive lies beside the temporary folder and so does not show up here.
        QCOMPARE(temporary.entries(), QStringList{held.name()});
    }

    // A thumbnail over the bound is dropped and the plate kept without one;
    // one at the bound is kept.
    void oversizedPreviewIsDropped() {
        QTemporaryDir dir;
        PlateSpec atBound = PlateSpec::generated(1);
        PlateSpec over = PlateSpec::generated(2);
        // Both thumbnails are made of the same byte and plate 2 gets just one more, so length
        // alone decides.
        const QByteArray largest(Converter::maximumPreviewSize, 'p');
        const QString path = Builder()
                                 .plate(atBound)
                                 .plate(over)
                                 .entry("Metadata/plate_1_small.png", largest)
                                 .entry("Metadata/plate_2_small.png", largest + "p")
                                 .write(dir.filePath("pictures.3mf"));
        const std::vector<Plate> plates = loadFile(path);
        QCOMPARE(plates.size(), size_t(2));
        QCOMPARE(plates[0].preview, std::optional(largest));
        QCOMPARE(plates[1].preview, std::nullopt);
    }

    void brokenSliceMetadataGivesTheParserError() {
        QTemporaryDir dir;
        const QString path = Builder()
                                 .plate(PlateSpec::generated(1))
                                 .sliceInfo("<config><plate></config>")
                                 .write(dir.filePath("x.3mf"));
        // The plate element is never closed, so the document is not well-formed. The wording comes
        // from the XML parser, so the test only asks for some message.
        const QString error = failure([&] { loadFile(path, false); });
        QVERIFY(!error.isEmpty());
    }

    void withoutVerificationFaultyGcodeStillLoads() {
        QTemporaryDir dir;
        // Two faults that only verification looks for: a digest of other bytes on plate 1, and
        // plate-change lines under a fitting checksum on plate 2.
        PlateSpec badChecksum = PlateSpec::generated(1);
        badChecksum.md5 = ThreeMf::md5Text("other bytes");
        QByteArray composed = *PlateSpec::generated(2).gcode;
        composed.replace("M84\n", ";start change plate\n;end change plate\nM84\n");
        const QString path =
            Builder().plate(badChecksum).plate(plateWithGcode(2, composed)).write(dir.filePath("faulty.3mf"));
        QCOMPARE(loadFile(path, false).size(), size_t(2));
        QVERIFY(!failure([&] { loadFile(path, true); }).isEmpty());
    }

    // Digits in either case pass, and so do blanks, tabs and line ends around them. An empty
    // digest, one that is a digit short, or one followed by a byte that is not UTF-8 fails.
    void checksumSpellings_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("passes");
        const QByteArray gcode = *PlateSpec::generated(1).gcode;
        QTest::newRow("lower case") << ThreeMf::md5Text(gcode) << true;
        QTest::newRow("upper case with line feed") << ThreeMf::md5Text(gcode, true, "\n") << true;
        QTest::newRow("blanks and CR LF around") << " \t" + ThreeMf::md5Text(gcode, true, " \r\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("truncated") << ThreeMf::md5Text(gcode).chopped(1) << false;
        QTest::newRow("not UTF-8") << ThreeMf::md5Text(gcode) + "\xff" << false;
    }

    void checksumSpellings() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, passes);
        QTemporaryDir dir;
        PlateSpec spec = PlateSpec::generated(1);
        spec.md5 = stored;
        const QString path = Builder().plate(spec).write(dir.filePath("sum.3mf"));
        const Archive archive(QUrl::fromLocalFile(path));
        // Loaded unverified, since a wrong checksum would end the load at this point; the check is
        // then called on its own, with the bytes that were stored.
        const Plate plate = loadFile(path, false).at(0);
        QCOMPARE(failure([&] { Converter::checkInputChecksum(archive, *spec.gcode, plate); }).isEmpty(),
                 passes);
    }

    void toolpathTurnsCrLfIntoLf() {
        QTemporaryDir dir;
        // The CR between G4 S1 and M400 has no line feed behind it, so it is not part of a line
        // end and has to come out as it went in.
        const QByteArray lf = gcodeWith([](auto&) {}) + "G4 S1\rM400\n";
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        // The digest covers the bytes as stored, with CR LF.
        const QString path = Builder()
                                 .plate(plateWithGcode(1, crlf))
                                 .plate(plateWithGcode(2, lf))
                                 .plate(plateWithGcode(3, crlf, false))
                                 .write(dir.filePath("crlf.3mf"));
        const Archive archive(QUrl::fromLocalFile(path));
        // This load verifies, so the CR LF form has to pass its checksum before any line end is
        // converted. Plate 3 carries no checksum and must load as well.
        const auto plates = loadFile(path);
        QCOMPARE(Converter::readToolpath(archive, plates[0]), lf);
        QCOMPARE(Converter::readToolpath(archive, plates[1]), lf);
        QCOMPARE(Converter::readToolpath(archive, plates[2]), lf);
    }

    void carriageReturns_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("only CR LF") << QByteArray("\r\n") << QByteArray("\n");
        // Only the CR directly before the line feed goes, and the result is not gone over again:
        // CR CR LF becomes CR LF, not a bare LF.
        QTest::newRow("CR before CR LF") << QByteArray("G1\r\r\nG2") << QByteArray("G1\r\nG2");
        // Nothing follows the last CR, so it stays; a conversion that looks one byte ahead has to
        // stop at the end of the data.
        QTest::newRow("CR at the end") << QByteArray("G1\r\nG2\r") << QByteArray("G1\nG2\r");
        QTest::newRow("leading and trailing") << QByteArray("\r\nG1\r\n\r\n") << QByteArray("\nG1\n\n");
        QTest::newRow("LF CR") << QByteArray("G1\n\rG2") << QByteArray("G1\n\rG2");
    }

    void carriageReturns() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = Builder().plate(plateWithGcode(1, stored)).write(dir.filePath("cr.3mf"));
        const Archive archive(QUrl::fromLocalFile(path));
        // Unverified, because such scraps have no machine end, which verification asks for.
        QCOMPARE(Converter::readToolpath(archive, loadFile(path, false).at(0)), expected);
    }

    // The slice library store and the export read files on their own
    // background threads, sometimes at the same time.
    void loadsOnSeveralThreadsAtOnce() {
        QTemporaryDir dir;
        const QString path = Builder()
                                 .plate(PlateSpec::generated(1))
                                 .plate(PlateSpec::generated(2))
                                 .write(dir.filePath("shared.3mf"));
        // Eight loads share four threads, so loads overlap and threads are used again. The pool is
        // declared after the folder and its destructor waits for running tasks, so a check that
        // returns early does not remove the archive while a load still reads it.
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        QList<QFuture<std::vector<Plate>>> loads;
        for (int i = 0; i < 8; ++i)
            loads << QtConcurrent::run(&pool, [path] { return loadFile(path); });
        for (auto& load : loads) {
            // Waits for the load first; a load that threw would throw again from result() and fail
            // the test.
            const std::vector<Plate> plates = AsyncTest::finished(load).result();
            QCOMPARE(plates.size(), size_t(2));
            QCOMPARE(plates[1].preview, std::optional(ThreeMf::picture(2, true)));
        }
    }
};

QTEST_GUILESS_MAIN(ReadingTest)
#include "tst_reading.moc"
