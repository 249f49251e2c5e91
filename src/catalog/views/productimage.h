#pragma once

#include <QByteArray>
#include <QWidget>

#include <optional>

class QPainter;

// Paints a product's picture into `rect`: the photo filling the square when
// it decodes, else the "shippingbox" placeholder on the light tint, clipped
// to a rounded square of `radius`. Returns whether the photo was painted;
// a photo still decoding paints the placeholder until the shared picture
// cache reports it.
bool paintProductImage(QPainter& painter, const QRect& rect, const std::optional<QByteArray>& photo,
                       qreal radius);

// A product's picture in a square of `size` points.
class ProductImage : public QWidget {
    Q_OBJECT
public:
    ProductImage(std::optional<QByteArray> photo, int size, qreal radius = 8, QWidget* parent = nullptr);

    // The photo decoded and is shown; false while it decodes.
    bool showsPhoto() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QByteArray> m_photo;
    qreal m_radius;
};

// productImage(photo, size): the picture the list (34), the overview (96)
// and the product editor (66) show.
ProductImage* productImage(const std::optional<QByteArray>& photo, int size, QWidget* parent = nullptr);
