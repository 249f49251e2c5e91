#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// Which picture a printer gets: a model key from the display settings'
// picture model, or, when that is automatic, from the model the service
// reports and then from the printer's name.
namespace PrinterPicture {
// The picker's entries: "自动" first, the maker's own "Mervik" last.
const QStringList& models();

// Upper-cased, keeping only letters and numbers (of any script).
QString normalised(const QString& text);

// The model key ("a1mini", "x1", ...), empty when nothing matches.
QString key(const QString& selection, const std::optional<QString>& reported, const QString& name);

// ":/images/monitor-<key>.png".
QString resourcePath(const QString& key);

// The key's picture, else the maker's logo, else absent.
std::optional<QImage> image(const QString& key);
} // namespace PrinterPicture
