#pragma once

#include "data/product.h"

#include <QDialog>

// A product's photo at a readable size (560 × 465): its name, the photo
// when it decodes, the caption as stored and "关闭".
class PhotoPreviewSheet : public QDialog {
    Q_OBJECT
public:
    explicit PhotoPreviewSheet(const Product& product, QWidget* parent = nullptr);

    // The photo decoded and is shown.
    bool showsPhoto() const { return m_showsPhoto; }

private:
    bool m_showsPhoto = false;
};
