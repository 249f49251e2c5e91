/*
 * Checks that XmlDocument reads a document into a tree of XmlNode values, writes it back as stable
 * bytes, lets nodes be copied and edited, and refuses malformed, oversized or over-deep input with
 * a PlateError. One small sample document feeds the reading, writing and editing cases, and
 * generated nesting feeds the limits. The cases share no state: each parses or builds its own
 * tree. The rows of refusals_data run through refusals, where an empty expected message stands for
 * any wording that is not empty.
 */
#include "composer/platerror.h"
#include "composer/xmltree.h"

#include <QtTest>

namespace {

// The attributes of filament stand in no sorted order, so a tree that sorted them would be
// noticed. The line break in note is written as a character reference, because XML turns a literal
// line break inside an attribute value into a space.
const QByteArray sliceInfoXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
  <header>
    <header_item key="X-BBL-Client-Type" value="slicer"/>
  </header>
  <!-- plates -->
  <plate>
    <metadata key="index" value="2"/>
    <metadata key="prediction" value="100"/>
    <filament used_m="1.5" id="1" type="PLA" color="#FF0000" used_g="4.5"/>
    <warning msg="a &amp; b &lt; c" note="line&#10;break"/>
    <label>text &amp; more</label>
  </plate>
</config>
)";

QStringList attributeNames(const XmlNode& element) {
    QStringList names;
    for (const XmlAttribute& attribute : element.attributes)
        names << attribute.name;
    return names;
}

} // namespace

namespace {

// Each level costs seven bytes, three to open and four to close, so a million levels make
// 7,000,000 bytes.
QByteArray nested(int depth) {
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

} // namespace

class XmlTreeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsOrderAndValues() {
        const XmlDocument document = XmlDocument::parse(sliceInfoXml);
        const XmlNode* root = document.root();
        QVERIFY(root);
        QCOMPARE(root->name, QString("config"));
        QStringList names;
        // The XML comment between header and plate must not turn up among the child elements,
        // although serialisationIsStable expects it to be kept.
        for (const XmlNode* child : root->childElements())
            names << child->name;
        QCOMPARE(names, (QStringList{"header", "plate"}));

        const XmlNode* plate = root->firstChildElement(u"plate");
        QCOMPARE(plate->childElements(u"metadata").size(), size_t(2));
        const XmlNode* filament = plate->firstChildElement(u"filament");
        QCOMPARE(attributeNames(*filament), (QStringList{"used_m", "id", "type", "color", "used_g"}));
        QCOMPARE(filament->attribute(u"color"), std::optional<QString>("#FF0000"));
        // An absent attribute is an empty optional, which callers can tell apart from an attribute
        // whose value is the empty string.
        QCOMPARE(filament->attribute(u"missing"), std::optional<QString>());
        const XmlNode* warning = plate->firstChildElement(u"warning");
        QCOMPARE(*warning->attribute(u"msg"), QString("a & b < c"));
        QCOMPARE(*warning->attribute(u"note"), QString("line\nbreak"));
        QCOMPARE(plate->firstChildElement(u"label")->children.at(0).text, QString("text & more"));
    }

    // The export compares its own serialisation with the archive entry, so
    // the bytes must depend on the tree only, and writing what was read must
    // not drift.
    void serialisationIsStable() {
        const XmlDocument document = XmlDocument::parse(sliceInfoXml);
        // The sample is indented by two spaces and the output by four, so the first writing
        // differs from the input. Stability is therefore asked of the output: parsing it must give
        // an equal tree, and writing that tree the same bytes.
        const QByteArray first = document.serialize();
        QCOMPARE(document.serialize(), first);
        QCOMPARE(XmlDocument::parse(sliceInfoXml).serialize(), first);
        const XmlDocument again = XmlDocument::parse(first);
        QVERIFY(again == document);
        QCOMPARE(again.serialize(), first);
        QVERIFY(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n    <header>\n"));
        QVERIFY(first.contains(
            "<filament used_m=\"1.5\" id=\"1\" type=\"PLA\" color=\"#FF0000\" used_g=\"4.5\"/>\n"));
        QVERIFY(first.contains("<!-- plates -->"));
        QVERIFY(first.contains("<label>text &amp; more</label>"));
    }

    void editsKeepPositions() {
        XmlDocument document = XmlDocument::parse(sliceInfoXml);
        XmlNode copy = *document.root()->firstChildElement(u"plate");
        XmlNode* filament = copy.firstChildElement(u"filament");
        // Setting an existing attribute replaces its value where it stands, so id stays second; a
        // new name goes to the end.
        filament->setAttribute("id", "7");
        filament->setAttribute("added", "x");
        QCOMPARE(attributeNames(*filament),
                 (QStringList{"used_m", "id", "type", "color", "used_g", "added"}));
        // The copy is deep: the document still holds the original.
        QCOMPARE(
            *document.root()->firstChildElement(u"plate")->firstChildElement(u"filament")->attribute(u"id"),
            QString("1"));

        // The return value is the number of elements removed. The edited copy is then appended,
        // and its id of 7 in the output shows that the tree took over the edits.
        QCOMPARE(document.root()->removeChildElements(u"plate"), 1);
        QVERIFY(!document.root()->firstChildElement(u"plate"));
        document.root()->appendChild(copy);
        QCOMPARE(document.root()->childElements().back()->name, QString("plate"));
        QVERIFY(document.serialize().contains("id=\"7\""));
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        QTest::newRow("mismatched tags") << QByteArray("<config><plate></config>") << QString();
        QTest::newRow("truncated") << QByteArray("<config><plate>") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("two roots") << QByteArray("<a/><b/>") << QString();
        QTest::newRow("undeclared entity") << QByteArray("<a>&secret;</a>") << QString();
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                          "<a>&x;</a>")
            << QString("XML 文档含有文档类型声明，无法读取。");
        QTest::newRow("internal entity") << QByteArray("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>")
                                         << QString("XML 文档含有文档类型声明，无法读取。");
        const QString tooDeep = QStringLiteral("XML 文档嵌套层级过深，无法读取。");
        // The smallest depth that is refused; deepestAcceptedDocument reads the one just below it,
        // so together they pin the bound from both sides.
        QTest::newRow("one level too deep") << nested(XmlDocument::maximumDepth + 1) << tooDeep;
        // A 12 KB slice metadata entry with a million levels.
        QTest::newRow("a million levels") << nested(1000000) << tooDeep;
        // This input is truncated as well. The depth message can only win if levels are counted
        // while reading, before the missing end tags are noticed.
        QTest::newRow("a million levels, never closed") << QByteArray("<a>").repeated(1000000) << tooDeep;
        QByteArray large = "<config><plate><metadata key=\"k\" value=\"";
        // The attribute value alone is as long as the bound, so the markup around it is what takes
        // the document past it.
        large += QByteArray(XmlDocument::maximumSize, 'x') + "\"/></plate></config>";
        QTest::newRow("larger than the bound") << large << QString("XML 文档过大，无法读取。");
    }

    // Nesting up to the bound is read, written and read again unchanged, and
    // its serialisation grows only in step with the depth.
    void deepestAcceptedDocument() {
        const XmlDocument document = XmlDocument::parse(nested(XmlDocument::maximumDepth));
        const QByteArray written = document.serialize();
        QCOMPARE(XmlDocument::parse(written), document);
        // Indenting each level by four more spaces would make the size grow with the square of the
        // depth: for 1000 levels the opening tags alone would need about 2 MB of spaces.
        QVERIFY(written.size() < 200000);
    }

    // A tree built by hand, far deeper than any parsed one, is freed without
    // running out of stack.
    void deepTreeIsFreed() {
        XmlNode root = XmlNode::element("a");
        // appendChild returns the child as stored in the tree, so the loop can walk down and give
        // every node exactly one child.
        XmlNode* current = &root;
        for (int i = 0; i < 1000000; ++i)
            current = &current->appendChild(XmlNode::element("a"));
        { XmlNode moved = std::move(root); }
        // The chain was freed at the closing brace above, where a destructor calling itself would
        // need a stack frame per level. An empty root shows that the move handed the children over
        // instead of copying them.
        QVERIFY(root.children.empty());
    }

    void refusals() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        try {
            XmlDocument::parse(xml);
            QFAIL("parsed");
        } catch (const PlateError& error) {
            QVERIFY(!error.message().isEmpty());
            if (!message.isEmpty())
                QCOMPARE(error.message(), message);
        }
    }

    void parserMessageIsTheParsers() {
        // Qt's own reader runs over the same bytes to obtain the expected text, so the test does
        // not depend on the wording of a Qt version. atEnd also turns true on an error, which ends
        // the loop.
        QXmlStreamReader reader(QByteArray("<config><plate></config>"));
        while (!reader.atEnd())
            reader.readNext();
        try {
            XmlDocument::parse("<config><plate></config>");
            QFAIL("parsed");
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), reader.errorString());
        }
    }
};

QTEST_GUILESS_MAIN(XmlTreeTest)
#include "tst_xmltree.moc"
