/*
 * Exercises the 3MF export from loaded plates to the published file. Tests build small archives on
 * disk, load them as plates, run the export or just its publish step, then read the result back
 * and compare it with bytes or messages worked out here. Refused exports are checked by the
 * operator's message and by what is left of the destination, the source and the temporary folder.
 * The tests share one root folder, a TMPDIR inside it and a counter for fresh names. Watchers and
 * faults set on WorkFolder and Durable outlive the call that sets them, so scope guards take them
 * off again.
 */
#include "composer/archive.h"
#include "composer/converter.h"
#include "composer/durable.h"
#include "composer/exporter.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "composer/workfolder.h"
#include "composer/xmltree.h"
#include "support/gcodegenerator.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"
#include "support/zippatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <unistd.h>

namespace {

// The blank space around the markers is deliberate: the export has to cut the template down to
// templateBlock, so the leading newline and indent and the second trailing newline must not reach
// the G-code.
const QString swapTemplate = "\n  ;start change plate\nG1 X-13 F3000\nM400\n;end change plate\n\n";
// What one swap must add to the G-code: both marker lines, what stands between them and a single
// closing newline, so the line after it starts in its own place.
const QByteArray templateBlock = ";start change plate\nG1 X-13 F3000\nM400\n;end change plate\n";

// A file that cannot be opened reads as empty, so compare the result with content that is not
// empty, or check existence separately.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper only. A failed write is recorded as a test failure,
// but the calling test runs on to its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Lower-case hex without a trailing newline, the exact form combinedGcode expects in the
// .gcode.md5 entry.
QByteArray md5(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// The plate's G-code as the export must use it: without the detection visit
// when skipping.
QByteArray toolpath(const QByteArray& gcode, bool skip) {
    if (!skip)
        return gcode;
    // What must be left of the section after the cut: the skippable markers, the flag test and the
    // M622/M623 branch stay in balance, and the branch holds nothing but a comment.
    QByteArray withoutVisit = "; SKIPPABLE_START\n; SKIPTYPE: head_wrap_detect\nM622.1 S1\n"
                              "M1002 judge_flag g39_3rd_layer_detect_flag\nM622 J1\n"
                              "; enable nozzle clog detect at 3rd layer\nM623\n; SKIPPABLE_END\n";
    QByteArray result = gcode;
    result.replace(GcodeGenerator::headWrapSection(), withoutVisit);
    return result;
}

// Two finish-sound lines in the machine end: the block goes before the first.
qsizetype expectedPosition(const QByteArray& toolpath) {
    // Searching with the newline in front matches the sound line at the start of a line only, and
    // the added 1 steps over that newline. In "M400\n" followed by the sound line the match is at
    // 4 and the result is 5, so the block goes in between two whole lines. Later sound lines are
    // ignored because indexOf stops at the first.
    return toolpath.indexOf(QByteArray("\n") + GcodeGenerator::finishSoundLine) + 1;
}

// Hidden is needed for the ".zarvo-" folders made beside an output, and System lists broken links
// and special files too. A folder that does not exist gives an empty list, the same as one without
// matches.
QStringList entriesWithPrefix(const QString& folder, const QString& prefix) {
    return QDir(folder).entryList({prefix + "*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

using TestSupport::failure;

// The size of the file a sync was asked for, seen through its descriptor.
qint64 sizeOf(int descriptor) {
    // The -1 for a failed fstat can't equal a real size, so such a descriptor never passes for the
    // finished copy.
    struct stat info;
    return ::fstat(descriptor, &info) == 0 ? qint64(info.st_size) : -1;
}

// Why a call failed, as the operator reads it.
QString reasonText(int error) {
    // Expected messages built from this follow the program's own wording for an errno. Those rows
    // therefore pin which error and which folder are reported, while rows with literal text pin
    // the words too.
    return SystemError::reason(error);
}

// A small memory file system mounted for one test and taken away with it,
// so the test meets a read-only or a full volume as an operator would;
// mounted only where the machine lets the test mount.
class ScratchMount {
public:
    // The folder is made first because mount needs an existing one. A refused mount is not an
    // error here: the object stays unmounted, and the caller must ask isMounted() and skip or go
    // another way. For 256 * 1024 bytes the options read "size=262144,mode=0755".
    ScratchMount(const QString& path, qint64 bytes)
        : m_path(QFile::encodeName(path)) {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        m_mounted =
            ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    // MNT_DETACH takes the mount out of the tree even while something still has a file open on it,
    // so a failed test does not leave the volume in the way when the root folder is removed.
    ~ScratchMount() {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time. Tests that need the mount only in some
    // rows build it in place with optional::emplace.
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool isMounted() const { return m_mounted; }
    // A remount sets the flags anew, so nosuid and nodev are repeated or they would be lost. The
    // kernel refuses the change while a file on the volume is open for writing: write what the
    // test needs, and close it, before calling this.
    bool makeReadOnly() const {
        return ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }
    // Writes one file until the volume has no room left; whether it ended so.
    bool fill() const {
        // The filler stays on the volume after the call, since it is what keeps the volume full.
        const int file = ::open((m_path + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (file < 0)
            return false;
        const QByteArray piece(64 * 1024, 'x');
        // A short write still returns more than 0 and the loop goes on; the write after it finds
        // no room and ends the loop with -1. On a 256 KiB volume at most four pieces of 64 KiB
        // fit.
        while (::write(file, piece.constData(), size_t(piece.size())) > 0) {
        }
        // Read before the close, which may set errno itself. Any other error means the volume
        // isn't known to be full, and the result is false.
        const bool full = errno == ENOSPC;
        ::close(file);
        return full;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// The names made in a folder from now on, as the kernel reports them.
class CreationWatch {
public:
    // Non-blocking, so that made() gets an error on an empty queue instead of waiting for the next
    // event. IN_MOVED_TO is watched as well because a file renamed into the folder is not reported
    // as created. The watch covers the folder itself and not what happens inside its subfolders.
    explicit CreationWatch(const QString& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(m_fd);
            // One value for both ways to fail: isValid() tests just this, and the destructor does
            // not close the descriptor a second time.
            m_fd = -1;
        }
    }
    ~CreationWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two objects with the same descriptor would both close it, and the second close could hit a
    // descriptor opened since.
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Reads until the queue is empty and so uses the events up: a second call returns only names
    // made after the first. Call it after the work being watched, and only on a valid watch.
    QStringList made() const {
        QStringList names;
        // Events are read in place through a cast, so the buffer needs the alignment of the event
        // struct. One read returns whole events, as many as fit, and the outer loop fetches the
        // rest.
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return names;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event without a name has len 0, and then there is no name field to read.
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                // Events vary in length: len counts the name with its padding of null bytes, so it
                // must be added to the header of 16 bytes. With a name padded to 16, the next
                // event starts 32 bytes on. decodeName stops at the first null and leaves the
                // padding out.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
};

} // namespace

// Qt Test runs the private slots: initTestCase once at the start, cleanup after each test and each
// data row, and a slot ending in _data before the test of the same name to supply its rows. The
// members live as long as the object, so files of earlier rows are still in the root folder while
// later ones run; m_root removes them at the end.
class ExportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_temp;
    // Not reset between rows or tests, which is what keeps uniqueName from giving out a name whose
    // file is still there.
    int m_serial = 0;

    QString path(const QString& name) const { return m_root.filePath(name); }

    // Gives a path and makes nothing. The number goes on the stem, so callers add the extension
    // afterwards: "out" becomes out7, then out7.gcode.3mf.
    QString uniqueName(const QString& stem) { return path(stem + QString::number(++m_serial)); }

    std::vector<Plate> load(const QString& file) { return Converter::load(QUrl::fromLocalFile(file), false); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        // Work folders go to the temporary folder; one of our own shows
        // whether any is left behind.
        m_temp = path("tmp");
        QVERIFY(QDir().mkpath(m_temp));
        // The folder must exist before this, and this must run before the first load or export.
        // The comparison after it makes sure Qt really takes its temporary path from the variable;
        // otherwise cleanup would look in the wrong place and find nothing to complain about.
        qputenv("TMPDIR", QFile::encodeName(m_temp));
        QCOMPARE(QDir::tempPath(), m_temp);
    }

    // Runs after a failed or skipped row too, so a leftover work folder is charged to the test
    // that left it. Tests that put folders with this prefix into m_temp themselves have to remove
    // them before they return.
    void cleanup() { QCOMPARE(entriesWithPrefix(m_temp, "zarvo-"), QStringList()); }

    // A 0 for bed or wait stands for "not set" and becomes an empty optional in the test. The
    // copies list has one number per plate: {2, 1} is plate 1 twice and then plate 2 once, three
    // runs in all.
    void combinedGcode_data() {
        QTest::addColumn<QList<int>>("copies");
        QTest::addColumn<bool>("finalSwap");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<int>("bed");
        QTest::addColumn<int>("wait");
        QTest::newRow("one plate once") << QList<int>{1} << false << true << 0 << 0;
        QTest::newRow("one plate three times") << QList<int>{3} << false << true << 0 << 0;
        QTest::newRow("two and one, final swap") << QList<int>{2, 1} << true << true << 0 << 0;
        QTest::newRow("detection kept") << QList<int>{2} << false << false << 0 << 0;
        QTest::newRow("bed target and wait") << QList<int>{1, 1} << false << true << 60 << 30;
    }

    // Builds the expected G-code from the generated plates on its own, then compares it byte for
    // byte with the exported entry. The swap block, its place, the joins between copies and the
    // checksum are thus all pinned together.
    void combinedGcode() {
        QFETCH(QList<int>, copies);
        QFETCH(bool, finalSwap);
        QFETCH(bool, skip);
        QFETCH(int, bed);
        QFETCH(int, wait);

        ThreeMf::Builder builder;
        for (int number = 1; number <= copies.size(); ++number)
            builder.plate(ThreeMf::PlateSpec::generated(number));
        const QString source = builder.write(uniqueName("source") + ".gcode.3mf");
        std::vector<Plate> plates = load(source);
        QCOMPARE(plates.size(), size_t(copies.size()));
        for (int i = 0; i < copies.size(); ++i)
            plates[i].copies = copies[i];
        // Bed and wait are passed as missing values, not as 0, when the row leaves them out, since
        // 0 would lie outside the bed range that refusedBeforeWriting tests.
        const SwapOptions options(Profile::electric, finalSwap, bed ? std::optional<int>(bed) : std::nullopt,
                                  wait ? std::optional<int>(wait) : std::nullopt, skip);
        // Capital extension, and an existing file that is replaced.
        const QString destination = uniqueName("out") + ".3MF";
        writeFile(destination, "old");
        Converter::exportFile(plates, options, swapTemplate, QUrl::fromLocalFile(destination));

        // The order inside the block matters: the bed target goes before the start marker, the
        // wait after the end marker. G4 P takes milliseconds, so a wait of 30 becomes "G4 P30000".
        QByteArray block = templateBlock;
        if (bed)
            block.prepend("M190 S" + QByteArray::number(bed) + " ; Zarvo bed target\n");
        if (wait)
            block.append("G4 P" + QByteArray::number(wait * 1000) + " ; Zarvo wait after swap\n");
        int total = 0;
        for (int count : copies)
            total += count;
        QByteArray expected;
        int running = 0;
        for (int i = 0; i < copies.size(); ++i) {
            const QByteArray path = toolpath(builder.plates()[i].gcode.value(), skip);
            const qsizetype position = expectedPosition(path);
            for (int copy = 0; copy < copies[i]; ++copy) {
                // A newline joins two copies and none precedes the first, so the file starts with
                // the first byte of the first plate.
                if (running > 0)
                    expected += '\n';
                // running counts the copies already written, so running + 1 < total holds for all
                // but the last. With {2, 1} the total is 3: copies 0 and 1 get a block in any
                // case, and copy 2 gets one only with the final swap.
                if (running + 1 < total || finalSwap)
                    expected += path.first(position) + block + path.sliced(position);
                else
                    expected += path;
                ++running;
            }
        }
        // Checks the expectation itself before it is used: three runs give two swaps, or three
        // with the final one. A block that was lost while building it would otherwise be demanded
        // of the export too.
        QCOMPARE(expected.count(";start change plate"), finalSwap ? total : total - 1);

        const Archive result(QUrl::fromLocalFile(destination));
        const QByteArray gcode = result.data("Metadata/plate_1.gcode");
        // Sizes first, because a mismatch then prints two numbers; the content comparison after it
        // just says true or false for a large byte array.
        QCOMPARE(gcode.size(), expected.size());
        QVERIFY(gcode == expected);
        QCOMPARE(result.data("Metadata/plate_1.gcode.md5"), md5(expected));
        // The published file is an ordinary file of the user's: 0666 less the umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(destination).constData(), &info), 0);
        // With a umask of 022 this is 0644. The umask can be read only by setting it, so it is set
        // to 0 and put back at once. A result that kept the tighter mode of a private temporary
        // file would fail here.
        QCOMPARE(info.st_mode & 0777, 0666u & ~mask);
        QCOMPARE(entriesWithPrefix(m_root.path(), ".zarvo-"), QStringList());
    }

    // The chosen plate is never number 1, so its entries have to change names. The second row
    // leaves out the plate's JSON file, and the export must then manage without one to move.
    void firstPlateKeepsTheSource_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<bool>("plateJson");
        QTest::newRow("plate 3") << 3 << true;
        QTest::newRow("plate 2 without plate file") << 2 << false;
    }

    void firstPlateKeepsTheSource() {
        QFETCH(int, first);
        QFETCH(bool, plateJson);
        ThreeMf::Builder builder;
        for (int number = 1; number <= 3; ++number) {
            ThreeMf::PlateSpec spec = ThreeMf::PlateSpec::generated(number);
            spec.plateJson = plateJson;
            builder.plate(spec);
        }
        // The targets belong to different plates on purpose: whichever plate is exported, both
        // picture targets must end at plate 1, while the JSON target must stay as it is.
        const QByteArray relationships =
            "<Relationships>\n"
            " <Relationship Target=\"/Metadata/plate_3.png\" Id=\"rel-2\"/>\n"
            " <Relationship Target=\"/Metadata/plate_2_small.png\" Id=\"rel-3\"/>\n"
            " <Relationship Target=\"/Metadata/plate_3.json\" Id=\"rel-4\"/>\n"
            "</Relationships>\n";
        builder.entry("_rels/.rels", relationships);
        const QString source = builder.write(uniqueName("source") + ".gcode.3mf");
        const QByteArray sourceBytes = readFile(source);
        // Takes plate N from index N - 1, which relies on load returning the plates in number
        // order; the next line checks that it did.
        std::vector<Plate> plates{load(source).at(first - 1)};
        QCOMPARE(plates[0].number, first);

        const QString destination = uniqueName("out") + ".gcode.3mf";
        Converter::exportFile(plates, SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
        QCOMPARE(readFile(source), sourceBytes);

        const Archive input(QUrl::fromLocalFile(source));
        const Archive output(QUrl::fromLocalFile(destination));
        QSet<QString> expectedNames;
        // Names that plateNumber ties to a plate are left out here, and the two entries of the
        // combined plate are added below. Everything else must still be in the output under its
        // own name, with nothing new beside it.
        for (const QString& name : input.names()) {
            if (!Converter::plateNumber(name))
                expectedNames.insert(name);
        }
        expectedNames << "Metadata/plate_1.gcode"
                      << "Metadata/plate_1.gcode.md5";
        QCOMPARE(output.names(), expectedNames);

        const QString stem = "Metadata/plate_" + QString::number(first);
        // Maps an output name to the source entry whose bytes it must hold. For plate 3,
        // plate_1.png has to carry the bytes of the source's plate_3.png. Names not in the map
        // must match the source entry of the same name.
        std::map<QString, QString> movedFrom{{"Metadata/plate_1.png", stem + ".png"},
                                             {"Metadata/plate_1_small.png", stem + "_small.png"}};
        if (plateJson)
            movedFrom["Metadata/plate_1.json"] = stem + ".json";
        // These change in content and cannot be compared with the source. The metadata and the
        // relationships are checked below, the G-code and its checksum in combinedGcode.
        const QSet<QString> rewritten{"Metadata/plate_1.gcode", "Metadata/plate_1.gcode.md5",
                                      "Metadata/slice_info.config", "_rels/.rels"};
        for (const QString& name : output.names()) {
            if (rewritten.contains(name))
                continue;
            const auto moved = movedFrom.find(name);
            QVERIFY2(output.data(name) == input.data(moved == movedFrom.end() ? name : moved->second),
                     qPrintable(name));
        }

        QByteArray expectedRelationships = relationships;
        expectedRelationships.replace("plate_3.png", "plate_1.png").replace("plate_2_small", "plate_1_small");
        QCOMPARE(output.data("_rels/.rels"), expectedRelationships);

        const XmlDocument info = XmlDocument::parse(output.data("Metadata/slice_info.config"));
        const std::vector<const XmlNode*> elements = info.root()->childElements(u"plate");
        QCOMPARE(elements.size(), size_t(1));
        QCOMPARE(Converter::value("index", *elements[0]), std::optional<QString>("1"));
        // The index now reads 1 whatever plate was chosen, so it cannot tell whose element was
        // kept. The object's id can: 403 means the element came from plate 3.
        QCOMPARE(elements[0]->firstChildElement(u"object")->attribute(u"identify_id"),
                 std::optional<QString>(QString::number(400 + first)));
    }

    // With plate 1 first there is nothing to rename, so the relationships and the picture must
    // come through byte for byte.
    void relationshipsOfPlateOneStay() {
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1));
        const QString source = builder.write(uniqueName("source") + ".gcode.3mf");
        const QString destination = uniqueName("out") + ".gcode.3mf";
        Converter::exportFile(load(source), SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
        const Archive input(QUrl::fromLocalFile(source));
        const Archive output(QUrl::fromLocalFile(destination));
        QCOMPARE(output.data("_rels/.rels"), input.data("_rels/.rels"));
        QCOMPARE(output.data("Metadata/plate_1.png"), input.data("Metadata/plate_1.png"));
    }

    // The first plate's own entries stream into the result; one far larger
    // than any a slicer writes ends the export instead of filling memory or
    // the disk, and so does package relationships beyond any XML read.
    void oversizedEntriesAreRefused_data() {
        // The picture row is one byte over the limit for copied entries, the relationships row one
        // over the limit for XML, so a limit that is off by one shows up here.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("picture") << "Metadata/plate_2.png" << Converter::maximumCopiedEntry + 1
                                 << "3MF 中的 Metadata/plate_2.png 过大，无法导出。";
        QTest::newRow("relationships")
            << "_rels/.rels" << XmlDocument::maximumSize + 1 << XmlDocument::tooLargeMessage();
    }

    void oversizedEntriesAreRefused() {
        QFETCH(QString, entry);
        QFETCH(qint64, size);
        QFETCH(QString, message);
        ThreeMf::Builder builder;
        ThreeMf::PlateSpec second = ThreeMf::PlateSpec::generated(2);
        // Turns off the picture the builder would make for plate 2, leaving the oversized one as
        // the only entry of that name.
        second.picture = entry != "Metadata/plate_2.png";
        builder.plate(ThreeMf::PlateSpec::generated(1)).plate(second);
        builder.entry(entry, QByteArray(qsizetype(size), ' '));
        const QString source = builder.write(uniqueName("source") + ".gcode.3mf");
        // Plate 2 alone, since its picture is the one to be moved to plate 1. Loading stands
        // outside failure(): the archive must still load, and the export is what refuses it.
        const std::vector<Plate> plates{load(source).at(1)};
        const QString destination = uniqueName("out") + ".gcode.3mf";
        QCOMPARE(failure([&] {
                     Converter::exportFile(plates, SwapOptions(), swapTemplate,
                                           QUrl::fromLocalFile(destination));
                 }),
                 message);
        QVERIFY(!QFileInfo::exists(destination));
    }

    // A directory that moves bytes from the thumbnail to the slice metadata
    // after it (every CRC still true) changes nothing the export reads: the
    // output's metadata comes from the entry itself.
    void shiftedDirectoryChangesNothing() {
        // The two plates differ in the object name alone, so the name in the output tells which
        // face of the document was read.
        ThreeMf::PlateSpec real = ThreeMf::PlateSpec::generated(2);
        real.objectName = "真实.stl";
        ThreeMf::PlateSpec decoy = real;
        decoy.objectName = "伪造.stl";
        const ThreeMf::TwoFacedDocument document =
            ThreeMf::twoFaced(ThreeMf::Builder().plate(real).sliceInfoDocument(),
                              ThreeMf::Builder().plate(decoy).sliceInfoDocument());
        ThreeMf::Builder builder;
        builder.plate(real).sliceInfo(document.bytes);
        // In name order the thumbnail comes right before the metadata.
        const QString source = builder.writeInNameOrder(uniqueName("source") + ".gcode.3mf");
        const auto entries = builder.entries();
        const QByteArray thumbnail = "Metadata/plate_2_small.png";
        const QByteArray slice = "Metadata/slice_info.config";
        // The thumbnail gains as many bytes as the metadata loses, so the sum stays the same. With
        // a thumbnail of 100 bytes and an offset of 40 the directory says 140, and a reader that
        // cut one joined stream by declared sizes would start the metadata 40 bytes late, at its
        // other face.
        QVERIFY(ZipPatch::setDeclaredSize(source, thumbnail,
                                          quint32(entries.at(thumbnail).size() + document.offset)));
        QVERIFY(
            ZipPatch::setDeclaredSize(source, slice, quint32(entries.at(slice).size() - document.offset)));

        const QString destination = uniqueName("out") + ".gcode.3mf";
        Converter::exportFile(load(source), SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
        const Archive output(QUrl::fromLocalFile(destination));
        const XmlDocument info = XmlDocument::parse(output.data("Metadata/slice_info.config"));
        // Looked up as plate 1 although the source plate is 2, because the export renumbers its
        // first plate.
        const XmlNode* plate = Converter::plateElement(info, 1);
        QVERIFY(plate);
        QCOMPARE(plate->firstChildElement(u"object")->attribute(u"name"), std::optional<QString>("真实.stl"));
    }

    // The bounds are tested from just outside: 0 and 100 copies around 1–99, and a bed of 111
    // above 110. copyLimitsAccepted covers 99 from the inside.
    void refusedBeforeWriting_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty queue") << "empty"
                                     << "请先添加至少一个打印盘。";
        QTest::newRow("no copies") << "copies 0"
                                   << "每个打印盘的次数必须为 1–99。";
        QTest::newRow("100 copies") << "copies 100"
                                    << "每个打印盘的次数必须为 1–99。";
        QTest::newRow("nozzles differ") << "nozzle 0.6"
                                        << "队列中的喷嘴规格不一致或缺失。";
        QTest::newRow("nozzle missing") << "nozzle empty"
                                        << "队列中的喷嘴规格不一致或缺失。";
        QTest::newRow("not a 3mf") << "destination .gcode"
                                   << "输出文件扩展名必须为 .3mf。";
        QTest::newRow("slot differs") << "colour"
                                      << "耗材槽 1 在不同盘使用了不同材质或颜色。请先统一切片中的槽位设置。";
        QTest::newRow("template without markers") << "template"
                                                  << "换盘模板缺少边界标记。";
        QTest::newRow("bed out of range") << "bed 111"
                                          << "热床目标温度必须为 20–110 °C。";
    }

    // Starts from a queue that would export and spoils one thing per row, so the message can come
    // from that fault alone. The spoiling is done on the loaded plates and the options, not in the
    // archive.
    void refusedBeforeWriting() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1)).plate(ThreeMf::PlateSpec::generated(2));
        const QString source = builder.write(uniqueName("source") + ".gcode.3mf");
        std::vector<Plate> plates = load(source);
        SwapOptions options;
        QString templateText = swapTemplate;
        QString destination = uniqueName("out") + ".gcode.3mf";
        if (fault == "empty")
            plates.clear();
        else if (fault == "copies 0")
            plates[1].copies = 0;
        else if (fault == "copies 100")
            plates[0].copies = 100;
        else if (fault == "nozzle 0.6")
            plates[1].nozzle = "0.6";
        else if (fault == "nozzle empty") {
            // Cut down to one plate so that no second nozzle is there to differ: a missing nozzle
            // must be refused by itself.
            plates.resize(1);
            plates[0].nozzle.clear();
        } else if (fault == "destination .gcode")
            destination = uniqueName("out") + ".gcode";
        else if (fault == "colour")
            plates[1].filaments.at(0).attributes["color"] = "#000000";
        else if (fault == "template")
            templateText = "G1 X0\n;end change plate";
        else if (fault == "bed 111")
            options.bedTarget = 111;
        QCOMPARE(failure([&] {
                     Converter::exportFile(plates, options, templateText, QUrl::fromLocalFile(destination));
                 }),
                 message);
        QVERIFY(!QFileInfo::exists(destination));
        QCOMPARE(entriesWithPrefix(m_temp, "zarvo-"), QStringList());
    }

    // Another user swaps the export's work folder for one of their own each
    // time a tool has run in it, with a finished export of other plates
    // inside: what is verified and published is the export's own work.
    void swappedWorkFolderIsNotRead() {
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1)).plate(ThreeMf::PlateSpec::generated(2));
        const std::vector<Plate> plates = load(builder.write(uniqueName("source") + ".gcode.3mf"));
        // The reference is exported before the watcher is set, so nothing interferes with it.
        const QString expected = uniqueName("expected") + ".gcode.3mf";
        Converter::exportFile(plates, SwapOptions(), swapTemplate, QUrl::fromLocalFile(expected));
        ThreeMf::Builder other;
        other.plate(ThreeMf::PlateSpec::generated(7));
        const QString racer = uniqueName("racer") + ".gcode.3mf";
        Converter::exportFile(load(other.write(uniqueName("other") + ".gcode.3mf")), SwapOptions(),
                              swapTemplate, QUrl::fromLocalFile(racer));

        int swaps = 0;
        // Acts only after a tool has run in an export's own folder; other moments and other work
        // folders are left alone. The rename keeps the real folder alive under another name, while
        // its old path now leads to the racer's result.zip. An export that went back to its files
        // by path would pick that up.
        WorkFolder::setWatcher([&](const QString& folder, const char* moment) {
            if (qstrcmp(moment, "ran") != 0 || !QFileInfo(folder).fileName().startsWith("zarvo-export-"))
                return;
            ++swaps;
            QVERIFY(QDir().rename(folder, uniqueName("aside")));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::copy(racer, folder + "/result.zip"));
        });
        const auto unwatch = qScopeGuard([] { WorkFolder::setWatcher({}); });
        const QString destination = uniqueName("out") + ".gcode.3mf";
        Converter::exportFile(plates, SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
        // Without a single swap the comparison below would pass and prove nothing.
        QVERIFY(swaps > 0);
        const Archive published(QUrl::fromLocalFile(destination));
        const Archive reference(QUrl::fromLocalFile(expected));
        for (const char* name :
             {"Metadata/plate_1.gcode", "Metadata/plate_1.gcode.md5", "Metadata/slice_info.config"})
            QVERIFY2(published.data(name) == reference.data(name), name);
        // The folders put in place keep the export's name: theirs to remove.
        for (const QString& left : entriesWithPrefix(m_temp, "zarvo-export-"))
            QVERIFY(QDir(m_temp + "/" + left).removeRecursively());
    }

    // An export killed on its way leaves its work folder behind; the first
    // export of a later run removes it.
    void abandonedWorkFoldersAreTidied() {
        const TestSupport::OwnTemporaryFolder temporary;
        // The returned object is gone at the end of this statement while its folder stays, which
        // is the state a killed run leaves.
        WorkFolder::makeLocked(temporary.path(), "zarvo-export-").write("result.zip", "left by a kill");
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1));
        const std::vector<Plate> plates = load(builder.write(uniqueName("source") + ".gcode.3mf"));
        Converter::exportFile(plates, SwapOptions(), swapTemplate,
                              QUrl::fromLocalFile(uniqueName("out") + ".gcode.3mf"));
        QCOMPARE(temporary.entries(), QStringList());
    }

    // The published file's bytes are on the disk before its name points at
    // them, and the name is on the disk before the publish returns: a stick
    // pulled at once, or a power cut, finds the previous file or the whole
    // new one.
    void publishedFileReachesTheDisk() {
        const QString folder = uniqueName("durable");
        QVERIFY(QDir().mkpath(folder));
        const QString destination = folder + "/out.gcode.3mf";
        writeFile(destination, "the previous export");
        const QString source = uniqueName("finished");
        const QByteArray bytes(300000, 'p');
        writeFile(source, bytes);
        // Notes for each sync of interest what was synced and which content the destination held
        // at that moment, so the list gives the order of sync and rename as well.
        QStringList seen;
        Durable::setWatcher([&](Durable::Kind kind, int descriptor) {
            const QString path = TestSupport::descriptorPath(descriptor);
            // The destination's content tells whether the rename has happened: it reads as the new
            // bytes only afterwards.
            const QString state = readFile(destination) == bytes ? "new" : "previous";
            // The size is part of the condition so that a sync made before the copy is complete
            // does not count as one of the whole file.
            if (kind == Durable::Kind::File && path.startsWith(folder + "/.zarvo-publish-") &&
                sizeOf(descriptor) == bytes.size())
                seen << "copy synced over the " + state;
            // A stick pulled now holds the export alone, no work folder.
            else if (kind == Durable::Kind::Folder && path == folder)
                seen << "folder synced over the " + state + ", holding " +
                            QDir(folder)
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                .join(", ");
            else if (kind == Durable::Kind::FileSystem && path.startsWith(folder))
                seen << "file system synced over the " + state;
        });
        const auto unwatch = qScopeGuard([] { Durable::setWatcher({}); });
        Converter::publish(source, QUrl::fromLocalFile(destination));
        // The whole list is compared, so a missing, repeated or misplaced step fails. The copy is
        // synced while the old name stands, then the folder after the rename and after the work
        // folder is gone. A sync of the whole file system would add a line and fail too.
        QCOMPARE(seen, (QStringList{"copy synced over the previous",
                                    "folder synced over the new, holding out.gcode.3mf"}));
        QCOMPARE(readFile(destination), bytes);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"out.gcode.3mf"});
    }

    // A sync that fails is no save: the message says the file did not reach
    // the disk of its folder, and no name points at bytes that may not be
    // there. Once the name is in place the previous export is gone: the new
    // one stays, its bytes on the disk, and the message says it is there but
    // not confirmed.
    // A copy that cannot be made says what was to be saved, and why in
    // words, never the system's bare text.
    void failedPublishSaysTheStep() {
        QTemporaryDir dir;
        const QString destination = dir.filePath("副本.gcode.3mf");
        // Stays empty if publish does not throw, and the comparison then fails. The source was
        // never made, so the copy cannot start, and the non-ASCII file name must appear intact in
        // the message.
        QString message;
        try {
            Converter::publish(dir.filePath("gone.gcode.3mf"), QUrl::fromLocalFile(destination));
        } catch (const PlateError& error) {
            message = error.message();
        }
        QCOMPARE(message, "无法保存 " + destination + "：文件或文件夹不存在。");
        QVERIFY(!QFileInfo::exists(destination));
    }

    void failedSyncIsNoSave_data() {
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("message");
        QTest::newRow("the copy's bytes") << int(Durable::Kind::File) << false
                                          << "无法将文件写入磁盘：<folder>（" + reasonText(EIO) + "）。";
        QTest::newRow("the folder's names")
            << int(Durable::Kind::Folder) << true
            << QString(
                   "<file> 已换成新写入的内容，但磁盘没有确认它已保存：磁盘读写出错（磁盘可能已损坏，或U盘、"
                   "网络位置已断开）。先不要拔出U盘或关机，检查这块磁盘之后再保存一次。");
    }
    void failedSyncIsNoSave() {
        QFETCH(int, refused);
        QFETCH(bool, replaced);
        QFETCH(QString, message);
        const QString folder = uniqueName("unsynced");
        QVERIFY(QDir().mkpath(folder));
        const QString destination = folder + "/out.gcode.3mf";
        writeFile(destination, "the previous export");
        const QString source = uniqueName("finished");
        writeFile(source, "the new export");
        // The returned number is the errno the sync is to fail with, and 0 lets it go ahead. Only
        // the row's kind fails, so the steps before it run as usual.
        Durable::setFault([refused](Durable::Kind kind, int) { return int(kind) == refused ? EIO : 0; });
        const auto allow = qScopeGuard([] { Durable::setFault({}); });
        QCOMPARE(failure([&] { Converter::publish(source, QUrl::fromLocalFile(destination)); }),
                 QString(message).replace("<folder>", folder).replace("<file>", destination));
        QCOMPARE(readFile(destination), QByteArray(replaced ? "the new export" : "the previous export"));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"out.gcode.3mf"});
    }

    // An export killed before its rename leaves a copy as large as the
    // export in a hidden folder beside the output the operator chose. The
    // next publish into that folder takes away what it can tell as such a
    // leftover (made, marked and let go by a run of the program), named
    // or not yet named, and nothing else: not one in use, not a folder of
    // that name without the mark, not a hidden file of the operator's.
    void killedPublishIsTidied() {
        const QString folder = uniqueName("outputs");
        QVERIFY(QDir().mkpath(folder));
        const QString prefix = ".zarvo-publish-";
        const QByteArray copy(1 << 20, 'k');
        // Leftover number one: the object ends with the statement, so by the time of the publish
        // nobody holds the folder.
        WorkFolder::makeLocked(folder, prefix).write("copy", copy);
        {
            // Leftover number two carries the name a folder has before it gets its final one. The
            // rename takes place while the object is alive, and the inner block ends its hold
            // before the publish.
            const WorkFolder unnamed = WorkFolder::makeLocked(folder, prefix);
            unnamed.write("copy", copy);
            QVERIFY(QDir(folder).rename(unnamed.name(), ".making-" + unnamed.name()));
        }
        // Kept alive to the end of the test, so the publish meets it as a folder another export is
        // still using.
        const WorkFolder inUse = WorkFolder::makeLocked(folder, prefix);
        inUse.write("copy", copy);
        // Has the right prefix and none of the marks makeLocked leaves, so tidying by name alone
        // would delete the operator's file in it.
        QVERIFY(QDir().mkpath(folder + "/" + prefix + "mine"));
        writeFile(folder + "/" + prefix + "mine/keep.txt", "mine");
        const QString hidden = ".zarvo-0B1E3C5A-2D4F-4A6B-8C9D-0E1F2A3B4C5D";
        writeFile(folder + "/" + hidden, "the operator's");

        const QString source = uniqueName("finished");
        writeFile(source, "the new export");
        Converter::publish(source, QUrl::fromLocalFile(folder + "/out.gcode.3mf"));
        // Both lists are sorted before they are compared, as neither the order of creation nor
        // that of the listing matters here. The two checks after it look inside the folders, since
        // a folder may survive and still have been emptied.
        QStringList expected{inUse.name(), prefix + "mine", hidden, "out.gcode.3mf"};
        expected.sort();
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, expected);
        QCOMPARE(readFile(folder + "/" + inUse.name() + "/copy"), copy);
        QCOMPARE(readFile(folder + "/" + prefix + "mine/keep.txt"), QByteArray("mine"));
    }

    // A temporary folder the export cannot use is named in its message: it
    // is the operator's to mend, and the system's words alone say not where.
    void unusableTemporaryFolderIsNamed_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "file";
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("full") << "full";
        // Refused writes wherever the test runs: the kernel stops them at a
        // file size limit as a full disk stops them.
        QTest::newRow("writes refused") << "writes refused";
    }

    // Each row works out the folder and the full message first, and TMPDIR is changed only after
    // that, so building and loading the slice still use the working folder. Where the machine
    // can't supply the condition, the row is skipped before TMPDIR is touched.
    void unusableTemporaryFolderIsNamed() {
        QFETCH(QString, kind);
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1));
        const std::vector<Plate> plates = load(builder.write(uniqueName("source") + ".gcode.3mf"));
        const QString destination = uniqueName("out") + ".gcode.3mf";

        QString folder = uniqueName("temporary");
        // Declared at this level so the mount lasts for the whole test, and ahead of the guard
        // that restores TMPDIR: destructors run in reverse, so the variable points elsewhere again
        // before the volume goes.
        std::optional<ScratchMount> mount;
        const auto notMade = [](const QString& folder, int error) {
            return SystemError::failure(QStringLiteral("无法在临时文件夹 %1 中新建工作文件夹").arg(folder),
                                        error)
                .message();
        };
        const QString notWritten = QStringLiteral("无法写入临时文件夹：%1（%2）。");
        QString expected;
        if (kind == "missing") {
            expected = notMade(folder, ENOENT);
        } else if (kind == "file") {
            writeFile(folder, "not a folder");
            expected = notMade(folder, ENOTDIR);
        } else if (kind == "read-only") {
            mount.emplace(folder, 256 * 1024);
            if (mount->isMounted()) {
                QVERIFY(mount->makeReadOnly());
                expected = notMade(folder, EROFS);
            } else if (::geteuid() != 0) {
                // Without the right to mount, a folder lacking write permission takes its place,
                // and the reason changes from EROFS to EACCES. This cannot stand in for root, whom
                // permission bits do not stop, so that case is skipped.
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
                expected = notMade(folder, EACCES);
            } else {
                QSKIP("Needs a read-only mount, which this machine does not let the test make.");
            }
        } else if (kind == "full") {
            mount.emplace(folder, 256 * 1024);
            if (!mount->isMounted())
                QSKIP("Needs a small mount, which this machine does not let the test make.");
            // On a full volume the work folder can still be made and the first data fails, hence
            // the message about writing and not the one about creating.
            QVERIFY(mount->fill());
            expected = notWritten.arg(folder, reasonText(ENOSPC));
        } else {
            // The folder itself is in order here. The limit on file size makes the write fail, and
            // the kernel reports that as EFBIG, not ENOSPC.
            folder = m_temp;
            expected = notWritten.arg(folder, reasonText(EFBIG));
        }

        qputenv("TMPDIR", QFile::encodeName(folder));
        const auto restore = qScopeGuard([this] { qputenv("TMPDIR", QFile::encodeName(m_temp)); });
        const auto compose = [&] {
            Converter::exportFile(plates, SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
        };
        const QString message =
            kind == "writes refused" ? TestSupport::failureWithFileSizeLimit(64, compose) : failure(compose);
        QCOMPARE(message, expected);
        QVERIFY(!QFileInfo::exists(destination));
        // In these two rows a work folder was made before the write failed, so the export has one
        // to remove. In the others it could not be created at all.
        if (kind == "full" || kind == "writes refused")
            QCOMPARE(entriesWithPrefix(folder, "zarvo-"), QStringList());
    }

    // A slice may lie on a share or medium the operator cannot write: the
    // export only reads it and makes nothing beside it, its temporary files
    // included.
    void sourceFolderIsOnlyRead_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("watched folder") << false;
        QTest::newRow("read-only mount") << true;
    }

    // The order matters: the volume is mounted, the slice written and loaded, and only then is the
    // volume made read-only. The watch starts last, so it does not report the slice itself.
    void sourceFolderIsOnlyRead() {
        QFETCH(bool, readOnly);
        const QString folder = uniqueName("share");
        std::optional<ScratchMount> mount;
        if (readOnly) {
            mount.emplace(folder, 4 << 20);
            if (!mount->isMounted())
                QSKIP("Needs a read-only mount, which this machine does not let the test make.");
        }
        QVERIFY(QDir().mkpath(folder));
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1)).plate(ThreeMf::PlateSpec::generated(2));
        const QString source = builder.write(folder + "/a.gcode.3mf");
        const QByteArray sourceBytes = readFile(source);
        const std::vector<Plate> plates = load(source);
        if (readOnly)
            QVERIFY(mount->makeReadOnly());

        const CreationWatch watch(folder);
        QVERIFY(watch.isValid());
        const QString destination = uniqueName("out") + ".gcode.3mf";
        // failure() gives an empty text when nothing is thrown, and comparing it prints the
        // export's message if it was refused after all.
        QCOMPARE(failure([&] {
                     Converter::exportFile(plates, SwapOptions(), swapTemplate,
                                           QUrl::fromLocalFile(destination));
                 }),
                 QString());
        // The watch also catches a file that was made and removed again during the export, which a
        // listing afterwards would miss.
        QCOMPARE(watch.made(), QStringList());
        QCOMPARE(readFile(source), sourceBytes);
        const Archive output(QUrl::fromLocalFile(destination));
        QVERIFY(output.contains("Metadata/plate_1.gcode"));
        QVERIFY(!output.contains("Metadata/plate_2.gcode"));
    }

    // The upper limit must work as well as be allowed: 99 copies give 98 swaps, because none
    // follows the last copy.
    void copyLimitsAccepted() {
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1));
        std::vector<Plate> plates = load(builder.write(uniqueName("source") + ".gcode.3mf"));
        plates[0].copies = 99;
        const QString destination = uniqueName("out") + ".gcode.3mf";
        Converter::exportFile(plates, SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
        const QByteArray gcode = Archive(QUrl::fromLocalFile(destination)).data("Metadata/plate_1.gcode");
        QCOMPARE(gcode.count(";start change plate"), qsizetype(98));
    }

    // An export never writes over a slice it reads, under whatever path the
    // destination names it. A destination, or a slice, that could not be
    // looked at may be one: the export is refused, saying which and why,
    // before anything is read.
    void overwriteGuard_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the destination, %2: the source
        const QString overwrite = "输出文件不能覆盖队列里的原始切片。";
        QTest::newRow("the source itself") << "source" << overwrite;
        QTest::newRow("a symbolic link to it") << "link" << overwrite;
        QTest::newRow("through a linked folder") << "folder" << overwrite;
        QTest::newRow("a hard link to it") << "hard link" << overwrite;
        QTest::newRow("a hard link in a folder that may not be entered")
            << "closed folder"
            << "无法查看选择的位置 %1：当前用户没有读写它的权限。";
        QTest::newRow("a circle of links on the way") << "circle"
                                                      << "无法查看选择的位置 %1：路径中有符号链接。";
        QTest::newRow("a source that cannot be looked at")
            << "closed source"
            << "无法查看队列里的切片 %2：当前用户没有读写它的权限。";
    }

    // Builds one way for the destination to meet the source, or one folder that can't be entered,
    // then checks the message, that no archive tool was started and that the slice's bytes are
    // unchanged. "closed" names the folder to lock during the export; empty means none.
    void overwriteGuard() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString folder = uniqueName("guard");
        QVERIFY(QDir().mkpath(folder + "/real"));
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1));
        const QString source = builder.write(folder + "/real/a.gcode.3mf");
        const QByteArray sourceBytes = readFile(source);
        const std::vector<Plate> plates = load(source);
        QString destination = source;
        QString closed;
        if (kind == "link") {
            destination = folder + "/link.gcode.3mf";
            QVERIFY(QFile::link(source, destination));
        } else if (kind == "folder") {
            QVERIFY(QFile::link(folder + "/real", folder + "/alias"));
            destination = folder + "/alias/a.gcode.3mf";
        } else if (kind == "hard link" || kind == "closed folder") {
            // A hard link has a path of its own and no target to follow, so comparing resolved
            // paths cannot find it; the two names share just the file itself. In the closed folder
            // the link is made first and locked away later.
            closed = folder + "/closed";
            QVERIFY(QDir().mkpath(closed));
            destination = (kind == "hard link" ? folder : closed) + "/hard.3mf";
            QCOMPARE(
                ::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()), 0);
            if (kind == "hard link")
                closed.clear();
        } else if (kind == "circle") {
            // A link that points at itself, so resolving a path through it ends in an error and
            // never reaches a folder.
            QVERIFY(QFile::link(folder + "/circle", folder + "/circle"));
            destination = folder + "/circle/out.gcode.3mf";
        } else if (kind == "closed source") {
            // The destination is an ordinary file that may be replaced, which leaves the locked
            // source folder as the one reason to refuse.
            destination = folder + "/earlier.gcode.3mf";
            writeFile(destination, "an earlier export");
            closed = folder + "/real";
        }
        // Locked as late as possible, because loading the slice and making the links need to enter
        // these folders.
        if (!closed.isEmpty())
            QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0), 0);
        // An unchanged count afterwards shows the refusal came before a tool was started on any
        // archive.
        const quint64 tools = Archive::toolsStarted();
        QString said;
        {
            const TestSupport::PermissionsHold permissions;
            said = failure([&] {
                Converter::exportFile(plates, SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
            });
        }
        // Opened again before the checks: the source has to be readable for the comparison below,
        // and a locked folder could not be emptied when the root folder is removed.
        if (!closed.isEmpty())
            QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
        QCOMPARE(said, QString(message).replace("%1", destination).replace("%2", source));
        QCOMPARE(Archive::toolsStarted(), tools);
        QCOMPARE(readFile(source), sourceBytes);
    }

    // A failure after the checks leaves the destination as it was.
    void failureLeavesDestination_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("checksum") << "checksum"
                                  << "b · 盘 1 的原始 G-code 校验失败。请重新导出切片。";
        QTest::newRow("no machine end on the last plate") << "machine end"
                                                          << "b · 盘 1 缺少可识别的机器结束段。";
        QTest::newRow("rename refused by a folder in the way")
            << "rename"
            << "无法保存到选择的位置：这是一个文件夹，而不是文件。请检查目录权限或剩余磁盘空间。";
        QTest::newRow("rename refused by a file that may not be replaced")
            << "pinned"
            << "无法保存到选择的位置：当前用户没有读写它的权限。请检查目录权限或剩余磁盘空间。";
        // A small archive that declares more G-code than any plate holds.
        QTest::newRow("G-code declared over 1 GiB") << "declared size"
                                                    << "盘 1 的 G-code 超过 1 GiB，无法使用。";
    }

    // Queues a good plate ahead of the broken one, so the export has accepted work in hand when it
    // fails. Afterwards the old destination must stand and neither the output's folder nor the
    // temporary one may hold leftovers.
    void failureLeavesDestination() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString folder = uniqueName("atomic");
        QVERIFY(QDir().mkpath(folder));
        ThreeMf::Builder good;
        good.plate(ThreeMf::PlateSpec::generated(1));
        ThreeMf::PlateSpec broken = ThreeMf::PlateSpec::generated(1);
        if (fault == "checksum") {
            // The right length for a checksum but not that of this G-code, so the mismatch is what
            // gets reported.
            broken.md5 = QByteArray(32, '0');
        } else if (fault == "machine end") {
            GcodeGenerator::Spec spec;
            spec.machineEndMarker = false;
            spec.finishSounds = 1;
            broken.gcode = GcodeGenerator::generate(spec);
            // The checksum is made to match the altered G-code; otherwise the export would stop at
            // the checksum and never look for the machine end. The plate is last and gets no swap
            // block, yet the missing end must be refused all the same.
            broken.md5 = ThreeMf::md5Text(*broken.gcode);
        }
        ThreeMf::Builder second;
        second.plate(broken);
        std::vector<Plate> plates = load(good.write(folder + "/a.gcode.3mf"));
        plates.push_back(load(second.write(folder + "/b.gcode.3mf")).at(0));
        // Patched after loading, so the size must be looked at again during the export. One over
        // the limit is the first size refused. Only the archive's declaration changes; the file
        // itself stays small.
        if (fault == "declared size")
            QVERIFY(ZipPatch::setDeclaredSize(folder + "/b.gcode.3mf", "Metadata/plate_1.gcode",
                                              quint32(Converter::maximumToolpathSize + 1)));

        const QString destination = folder + "/out.gcode.3mf";
        if (fault == "rename") {
            // A folder in the way: the rename cannot replace it.
            QVERIFY(QDir().mkpath(destination + "/inside"));
        } else {
            writeFile(destination, "the previous export");
        }
        if (fault == "pinned" && !TestSupport::pin(destination))
            QSKIP("this file system cannot keep a file from being replaced");
        const QString said = failure([&] {
            Converter::exportFile(plates, SwapOptions(), swapTemplate, QUrl::fromLocalFile(destination));
        });
        // Undone before the checks, since a failed comparison returns at once and would leave a
        // file that can't be removed with the root folder.
        if (fault == "pinned")
            TestSupport::unpin(destination);
        QCOMPARE(said, message);
        if (fault == "rename")
            QVERIFY(QFileInfo(destination).isDir());
        else
            QCOMPARE(readFile(destination), QByteArray("the previous export"));
        QCOMPARE(entriesWithPrefix(folder, ".zarvo-"), QStringList());
        QCOMPARE(entriesWithPrefix(m_temp, "zarvo-"), QStringList());
    }
};

// The class with Q_OBJECT lives in a source file and not a header, so its generated code has to be
// included here, after the class is declared. The main function made by this macro runs without a
// graphical session.
QTEST_GUILESS_MAIN(ExportTest)
#include "tst_export.moc"
