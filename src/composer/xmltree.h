#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// A small XML tree of our own. Unlike QDomDocument it keeps attributes in the
// order they were read or added, so writing the same tree always gives the
// same bytes: the export compares the slice metadata it wrote with the entry
// in the finished archive byte for byte.

struct XmlAttribute {
    QString name; // qualified name as written, prefix included
    QString value;

    bool operator==(const XmlAttribute&) const = default;
};

// One node of the tree. Only elements carry a name, attributes and children;
// the other kinds carry their text (for a processing instruction: the target
// in `name` and the data in `text`).
struct XmlNode {
    enum class Kind { Element, Text, CData, Comment, ProcessingInstruction };

    Kind kind = Kind::Element;
    QString name;
    QString text;
    std::vector<XmlAttribute> attributes;
    std::vector<XmlNode> children;

    XmlNode() = default;
    XmlNode(const XmlNode&) = default;
    XmlNode(XmlNode&&) noexcept = default;
    XmlNode& operator=(const XmlNode&) = default;
    XmlNode& operator=(XmlNode&&) noexcept = default;
    // Frees the subtree with a loop of its own: a deep tree must not take
    // one stack frame per level.
    ~XmlNode();

    static XmlNode element(QString name, std::vector<XmlAttribute> attributes = {});

    bool isElement() const { return kind == Kind::Element; }
    bool isElement(QStringView elementName) const { return isElement() && name == elementName; }

    std::optional<QString> attribute(QStringView attributeName) const;
    bool hasAttribute(QStringView attributeName) const { return attribute(attributeName).has_value(); }
    // Replaces the value in place when the attribute exists, else appends it.
    void setAttribute(const QString& attributeName, const QString& value);

    // Direct child elements, optionally only those of one name, in document order.
    std::vector<const XmlNode*> childElements(QStringView elementName = {}) const;
    std::vector<XmlNode*> childElements(QStringView elementName = {});
    const XmlNode* firstChildElement(QStringView elementName = {}) const;
    XmlNode* firstChildElement(QStringView elementName = {});

    XmlNode& appendChild(XmlNode child);
    // Removes every direct child element of that name; returns how many.
    qsizetype removeChildElements(QStringView elementName);

    bool operator==(const XmlNode&) const = default;
};

struct XmlDocument {
    // The XML declaration as read; written back only when the source had one.
    bool hasDeclaration = false;
    QString version;
    bool standalone = false;
    // Top-level nodes in order: comments and processing instructions around
    // the one root element.
    std::vector<XmlNode> nodes;

    const XmlNode* root() const;
    XmlNode* root();

    // The slicer writes three levels and documents of some kilobytes; these
    // bounds leave ample room and keep a hostile document from exhausting
    // the stack, the memory or the export's output.
    static constexpr int maximumDepth = 64;
    static constexpr qsizetype maximumSize = qsizetype(16) << 20;

    // Parses a whole document. Entities are never loaded from outside and a
    // document type declaration is refused, as is a document larger than
    // `maximumSize` bytes or nested deeper than `maximumDepth` elements. A
    // document that is not well-formed throws PlateError with the parser's
    // own error text.
    static XmlDocument parse(const QByteArray& bytes);

    static QString tooLargeMessage();
    static QString tooDeepMessage();

    // Indented UTF-8, one element per line. Whitespace-only text between
    // elements is not kept by parse, so parse and serialize may alternate
    // without the layout growing.
    QByteArray serialize() const;

    bool operator==(const XmlDocument&) const = default;
};
