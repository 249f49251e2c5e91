/*
 * Reads XML bytes into a tree of nodes that own their children by value, offers lookups and edits
 * on it, and writes it back as indented text. Parsing keeps a stack of the elements still open and
 * moves each one into its parent, or into the document's top level, when its end tag arrives.
 * Whitespace used only for layout is dropped at that moment, since the writer adds its own. Input
 * that is too large, too deep or malformed ends in a PlateError, so a caller gets a complete
 * document or none.
 */
#include "composer/xmltree.h"

#include "composer/platerror.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

XmlNode::~XmlNode() {
    if (children.empty())
        return;
    // Descendants are gathered in one flat list, so depth costs heap instead of stack. Every node
    // destroyed along the way has had its children moved out, so its own destructor takes the
    // early return above.
    std::vector<XmlNode> pending = std::move(children);
    while (!pending.empty()) {
        // Taken out of the list before the loop below appends to it, because growing the vector
        // would invalidate a reference to its last entry.
        XmlNode node = std::move(pending.back());
        pending.pop_back();
        for (XmlNode& child : node.children)
            pending.push_back(std::move(child));
        // Only emptied children are left: `node` goes without recursion.
        node.children.clear();
    }
}

XmlNode XmlNode::element(QString name, std::vector<XmlAttribute> attributes) {
    XmlNode node;
    node.name = std::move(name);
    node.attributes = std::move(attributes);
    return node;
}

// The empty optional means the attribute is absent; one present with an empty value comes back as
// an empty string.
std::optional<QString> XmlNode::attribute(QStringView attributeName) const {
    for (const XmlAttribute& attribute : attributes) {
        if (attribute.name == attributeName)
            return attribute.value;
    }
    return std::nullopt;
}

void XmlNode::setAttribute(const QString& attributeName, const QString& value) {
    for (XmlAttribute& attribute : attributes) {
        if (attribute.name == attributeName) {
            attribute.value = value;
            return;
        }
    }
    attributes.push_back({attributeName, value});
}

// A null name matches every element. The pointers lead into `children` and hold only until that
// vector is changed.
std::vector<const XmlNode*> XmlNode::childElements(QStringView elementName) const {
    std::vector<const XmlNode*> result;
    for (const XmlNode& child : children) {
        if (child.isElement() && (elementName.isNull() || child.name == elementName))
            result.push_back(&child);
    }
    return result;
}

std::vector<XmlNode*> XmlNode::childElements(QStringView elementName) {
    std::vector<XmlNode*> result;
    for (XmlNode& child : children) {
        if (child.isElement() && (elementName.isNull() || child.name == elementName))
            result.push_back(&child);
    }
    return result;
}

const XmlNode* XmlNode::firstChildElement(QStringView elementName) const {
    for (const XmlNode& child : children) {
        if (child.isElement() && (elementName.isNull() || child.name == elementName))
            return &child;
    }
    return nullptr;
}

XmlNode* XmlNode::firstChildElement(QStringView elementName) {
    return const_cast<XmlNode*>(std::as_const(*this).firstChildElement(elementName));
}

// The returned reference holds only until `children` next changes; a further append may move all
// the nodes.
XmlNode& XmlNode::appendChild(XmlNode child) {
    children.push_back(std::move(child));
    return children.back();
}

// Kept nodes close up in their order before the tail is cut: from a, b, a, removing "a" leaves b
// and returns 2. Unlike in childElements, a null name is no wildcard here.
qsizetype XmlNode::removeChildElements(QStringView elementName) {
    const auto end = std::remove_if(children.begin(), children.end(),
                                    [&](const XmlNode& child) { return child.isElement(elementName); });
    const qsizetype removed = children.end() - end;
    children.erase(end, children.end());
    return removed;
}

const XmlNode* XmlDocument::root() const {
    for (const XmlNode& node : nodes) {
        if (node.isElement())
            return &node;
    }
    return nullptr;
}

XmlNode* XmlDocument::root() {
    return const_cast<XmlNode*>(std::as_const(*this).root());
}

namespace {

// Counts just the four whitespace characters of XML, so a no-break space is content. Empty text is
// blank too.
bool isBlank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
               c == QLatin1Char('\r');
    });
}

// Layout whitespace between elements is dropped so that the writer's own
// indentation is the only one; text that stands alone in an element is kept.
void dropLayoutText(XmlNode& element) {
    // Looks at direct children only; parse calls it once per element, when its children are
    // complete. A line break on each side of <b/> goes, the single space in <a> </a> stays, and so
    // does CDATA, even when blank.
    const bool hasElements = std::any_of(element.children.cbegin(), element.children.cend(),
                                         [](const XmlNode& child) { return child.isElement(); });
    if (!hasElements)
        return;
    std::erase_if(element.children, [](const XmlNode& child) {
        return child.kind == XmlNode::Kind::Text && isBlank(child.text);
    });
}

void appendText(XmlNode& parent, XmlNode::Kind kind, const QString& text) {
    // The reader may deliver one run of text in pieces. Joining them lets dropLayoutText judge the
    // whole run, so a blank piece beside real words is not lost. CDATA sections stay separate
    // nodes.
    if (kind == XmlNode::Kind::Text && !parent.children.empty() && parent.children.back().kind == kind) {
        parent.children.back().text += text;
        return;
    }
    XmlNode node;
    node.kind = kind;
    node.text = text;
    parent.children.push_back(std::move(node));
}

void writeNode(QXmlStreamWriter& writer, const XmlNode& node) {
    switch (node.kind) {
    case XmlNode::Kind::Element:
        // An empty element closes itself and must get no writeEndElement. Attributes come right
        // after the start in both cases, before any child is written.
        if (node.children.empty())
            writer.writeEmptyElement(node.name);
        else
            writer.writeStartElement(node.name);
        for (const XmlAttribute& attribute : node.attributes)
            writer.writeAttribute(attribute.name, attribute.value);
        if (!node.children.empty()) {
            for (const XmlNode& child : node.children)
                writeNode(writer, child);
            writer.writeEndElement();
        }
        break;
    case XmlNode::Kind::Text:
        writer.writeCharacters(node.text);
        break;
    case XmlNode::Kind::CData:
        writer.writeCDATA(node.text);
        break;
    case XmlNode::Kind::Comment:
        writer.writeComment(node.text);
        break;
    case XmlNode::Kind::ProcessingInstruction:
        writer.writeProcessingInstruction(node.name, node.text);
        break;
    }
}

} // namespace

QString XmlDocument::tooLargeMessage() {
    return QStringLiteral("XML 文档过大，无法读取。");
}

QString XmlDocument::tooDeepMessage() {
    return QStringLiteral("XML 文档嵌套层级过深，无法读取。");
}

XmlDocument XmlDocument::parse(const QByteArray& bytes) {
    // Checked before any parsing: 16777216 bytes still pass, one more is refused.
    if (bytes.size() > maximumSize)
        throw PlateError(tooLargeMessage());
    XmlDocument document;
    QXmlStreamReader reader(bytes);
    // Names are kept exactly as written (prefixes and xmlns attributes
    // included) so that writing them back needs no namespace bookkeeping.
    reader.setNamespaceProcessing(false);

    // The path from the root to the element being read, innermost last.
    std::vector<XmlNode> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            document.hasDeclaration = !reader.documentVersion().isEmpty();
            document.version = reader.documentVersion().toString();
            document.standalone = reader.isStandaloneDocument();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // Bambu Studio never writes a document type; one here could only
            // declare entities, which this reader does not resolve.
            throw PlateError(QStringLiteral("XML 文档含有文档类型声明，无法读取。"));
        case QXmlStreamReader::StartElement: {
            // Tested before the push: with 64 elements open, the next start tag is refused.
            if (qsizetype(open.size()) >= maximumDepth)
                throw PlateError(tooDeepMessage());
            XmlNode element = XmlNode::element(reader.qualifiedName().toString());
            const QXmlStreamAttributes attributes = reader.attributes();
            element.attributes.reserve(attributes.size());
            for (const QXmlStreamAttribute& attribute : attributes)
                element.attributes.push_back(
                    {attribute.qualifiedName().toString(), attribute.value().toString()});
            open.push_back(std::move(element));
            break;
        }
        case QXmlStreamReader::EndElement: {
            // The stack cannot be empty here, as the reader reports an end tag only for an element
            // it has started.
            XmlNode element = std::move(open.back());
            open.pop_back();
            dropLayoutText(element);
            if (open.empty())
                document.nodes.push_back(std::move(element));
            else
                open.back().children.push_back(std::move(element));
            break;
        }
        case QXmlStreamReader::Characters:
            // Outside the root, well-formed XML has only whitespace, which is dropped.
            if (!open.empty())
                appendText(open.back(), reader.isCDATA() ? XmlNode::Kind::CData : XmlNode::Kind::Text,
                           reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction: {
            XmlNode node;
            if (reader.tokenType() == QXmlStreamReader::Comment) {
                node.kind = XmlNode::Kind::Comment;
                node.text = reader.text().toString();
            } else {
                node.kind = XmlNode::Kind::ProcessingInstruction;
                node.name = reader.processingInstructionTarget().toString();
                node.text = reader.processingInstructionData().toString();
            }
            // The root joins `nodes` only at its end tag, so what stands before and after it keeps
            // its place.
            if (open.empty())
                document.nodes.push_back(std::move(node));
            else
                open.back().children.push_back(std::move(node));
            break;
        }
        default:
            break;
        }
    }
    // A syntax error also ends the loop, so it must be told from a normal end here, before the
    // partly built tree could be returned.
    if (reader.hasError())
        throw PlateError(reader.errorString());
    return document;
}

QByteArray XmlDocument::serialize() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    if (hasDeclaration) {
        // Only the form with the flag writes a standalone attribute.
        if (standalone)
            writer.writeStartDocument(version, true);
        else
            writer.writeStartDocument(version);
    }
    for (const XmlNode& node : nodes)
        writeNode(writer, node);
    writer.writeEndDocument();
    return bytes;
}
