#pragma once

#include "catalog/componentdraft.h"
#include "data/filamentpalette.h"
#include "data/product.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// What the slice output editor works on: the plates of one slice of a
// product, read from the library or from a new file.
struct SliceOutputDraft {
    // A library slice, or a file read with its SHA-256 fingerprint (imported
    // only when the link is saved).
    struct Source {
        std::optional<QUuid> library{};
        QUrl file{};
        QString fingerprint{};

        static Source fromLibrary(const QUuid& id) { return Source{id, {}, {}}; }
        static Source fromFile(const QUrl& url, const QString& fingerprint = QString()) {
            return Source{std::nullopt, url, fingerprint};
        }
        bool operator==(const Source&) const = default;
    };

    QUuid id = QUuid::createUuid();
    Product product{}; // as it was when the editor opened
    FilamentPalette palette{};
    Source source{};
    QString name{};
    std::vector<ProductPlate> plates{};   // in read order, with their current outputs
    std::map<int, QByteArray> previews{}; // by plate number

    // The editor's rows of each plate, by position: one draft per stored
    // output, or one empty draft for a plate without outputs.
    std::vector<std::vector<ComponentDraft>> rows() const;

    // The plates with the typed outputs, checked against the product's
    // printed codes; each output takes the colours of its bill-of-materials
    // line. Rows are matched by position, so two plates of one number cannot
    // get each other's outputs. Throws PlateError with the first failure.
    std::vector<ProductPlate> finished(const std::vector<std::vector<ComponentDraft>>& rows,
                                       bool colorsConfirmed) const;
};
