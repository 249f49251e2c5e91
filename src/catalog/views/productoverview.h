#pragma once

#include "data/filamentpalette.h"
#include "data/product.h"

#include <QWidget>

class QAction;

// The first card of the catalogue's detail pane: picture, readiness,
// descriptive data, colours, the product's actions, the bill of materials
// and the assembly notes. It changes no data; its buttons only ask.
class ProductOverview : public QWidget {
    Q_OBJECT
public:
    ProductOverview(const Product& product, const QString& status, const FilamentPalette& palette,
                    QWidget* parent = nullptr);

    const Product& product() const { return m_product; }
    // The caption as the overview shows it.
    static QString shownCaption(const QString& caption);

Q_SIGNALS:
    void previewRequested(const Product& product);
    void planRequested(const QUuid& product);
    void editRequested(const Product& product);
    void deleteRequested(const Product& product);

private:
    Product m_product;
};
