/*
 * Picks a printer's picture in two steps: key() reduces the chosen, reported or given name to a
 * model key, and image() loads the resource named after that key or falls back to the logo. key()
 * draws its candidates from models(), so the order of that list decides matches.
 */
#include "monitor/printerpicture.h"

#include "look/monitorlogo.h"

#include <QImageReader>
#include <QTextBoundaryFinder>

#include <map>

namespace PrinterPicture {

const QStringList& models() {
    // key() skips the first and last entries and takes the first match, so a new model belongs
    // between them, ahead of any shorter name it contains.
    static const QStringList list{
        QStringLiteral("自动"), QStringLiteral("A1 mini"), QStringLiteral("A1"),  QStringLiteral("A2L"),
        QStringLiteral("X1"),   QStringLiteral("P1"),      QStringLiteral("P2S"), QStringLiteral("X2D"),
        QStringLiteral("H2"),   QStringLiteral("H3C"),     QStringLiteral("P3C"), QStringLiteral("Mervik")};
    return list;
}

QString normalised(const QString& text) {
    const QString upper = text.toUpper();
    QString kept;
    // Whole grapheme clusters are tested by their first code point, so a letter keeps its
    // combining marks; "A1 mini" becomes "A1MINI".
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, upper);
    qsizetype start = 0;
    while (clusters.toNextBoundary() != -1) {
        const qsizetype end = clusters.position();
        const QString cluster = upper.mid(start, end - start);
        const char32_t first = cluster.toUcs4().value(0);
        if (QChar::isLetter(first) || QChar::isNumber(first))
            kept += cluster;
        start = end;
    }
    return kept;
}

QString key(const QString& selection, const std::optional<QString>& reported, const QString& name) {
    // Compared with the whole normalised text, unlike the candidates, which may match anywhere
    // inside it.
    static const std::map<QString, QString> aliases{{QStringLiteral("N1"), QStringLiteral("A1MINI")},
                                                    {QStringLiteral("N2S"), QStringLiteral("A1")},
                                                    {QStringLiteral("C11"), QStringLiteral("P1")},
                                                    {QStringLiteral("C12"), QStringLiteral("P1")}};
    // Longer names come before the shorter ones they contain ("A1MINI"
    // before "A1"), because the table's order decides.
    static const QStringList candidates = [] {
        QStringList list;
        for (qsizetype i = 1; i + 1 < models().size(); ++i)
            list << normalised(models().at(i));
        return list;
    }();
    // A picture chosen by hand is the sole source: if it matches nothing, the reported model and
    // the name aren't tried.
    const QStringList sources = selection == QStringLiteral("自动")
                                    ? QStringList{reported.value_or(QString()), name}
                                    : QStringList{selection};
    for (const QString& source : sources) {
        QString text = normalised(source);
        const auto alias = aliases.find(text);
        if (alias != aliases.end())
            text = alias->second;
        for (const QString& candidate : candidates) {
            // For example, "X1 Carbon" is normalised to "X1CARBON", which contains "X1", so the
            // key is "x1".
            if (text.contains(candidate))
                return candidate.toLower();
        }
    }
    return QString();
}

QString resourcePath(const QString& key) {
    return QStringLiteral(":/images/monitor-%1.png").arg(key);
}

std::optional<QImage> image(const QString& key) {
    QImageReader reader(resourcePath(key));
    // A missing or unreadable resource gives a null image, which leads to the logo below.
    const QImage picture = reader.read();
    if (!picture.isNull())
        return picture;
    return MonitorLogo::image();
}

} // namespace PrinterPicture
