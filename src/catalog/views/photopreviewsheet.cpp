#include "catalog/views/photopreviewsheet.h"

#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/palette.h"
#include "look/picturedecoder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 560;
constexpr int sheetHeight = 465;
constexpr int sheetPadding = 17;

// The photo scaled to fit whatever room the sheet leaves it.
class FittedPicture : public QWidget {
public:
    FittedPicture(QImage image, QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF drawn = m_image.size();
        drawn.scale(size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), drawn);
        target.moveCenter(QRectF(rect()).center());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

} // namespace

PhotoPreviewSheet::PhotoPreviewSheet(const Product& product, QWidget* parent)
    : QDialog(parent) {
    setFixedSize(sheetWidth, sheetHeight);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(product.name);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    column->setSpacing(10);

    // However long the name, the sheet keeps its size: the title ends in an
    // ellipsis and shows the whole name as its tooltip.
    auto* name = new ElidedLabel(product.name, this);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(Fonts::system(22, QFont::DemiBold));
    column->addWidget(name);

    // Decoded here, at the most the sheet can show, under the same limit as
    // every stored picture.
    const QImage image =
        product.photo
            ? PictureDecoder::decode(*product.photo, QSize(sheetWidth, sheetHeight) * devicePixelRatioF(),
                                     Qt::KeepAspectRatio)
            : QImage();
    m_showsPhoto = !image.isNull();
    if (m_showsPhoto) {
        auto* picture = new FittedPicture(image, this);
        picture->setAccessibleName(product.name);
        column->addWidget(picture, 1);
    } else {
        column->addStretch(1);
    }

    auto* bottom = new QHBoxLayout;
    if (product.photoCaption) {
        auto* caption = new QLabel(*product.photoCaption, this);
        caption->setObjectName(QStringLiteral("caption"));
        caption->setTextFormat(Qt::PlainText);
        caption->setWordWrap(true);
        QPalette colours = caption->palette();
        colours.setColor(QPalette::WindowText, Palette::secondary());
        caption->setPalette(colours);
        bottom->addWidget(caption, 1);
    } else {
        bottom->addStretch(1);
    }
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(close);
    column->addLayout(bottom);
}

#include "moc_photopreviewsheet.cpp"
