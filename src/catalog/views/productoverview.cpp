/*
 * Builds the product card once, in the constructor, from a product, a status text and a palette.
 * The upper part sets picture, descriptive labels and actions side by side; the assembly rows and
 * notes follow below a divider. Clicks and menu choices become signals that carry the stored
 * product or its id, so whoever connects to them does the work. There is no way to update the
 * contents afterwards: a changed product needs a new widget.
 */
#include "catalog/views/productoverview.h"

#include "catalog/productcatalog.h"
#include "catalog/views/filamentcolors.h"
#include "catalog/views/productimage.h"
#include "look/card.h"
#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/kit.h"
#include "look/menubutton.h"
#include "look/palette.h"
#include "look/quietbutton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A missing list of ids becomes an empty one, so the colour widget is created in both cases.
std::vector<QString> colours(const std::optional<std::vector<QString>>& ids) {
    return ids.value_or(std::vector<QString>());
}

// The picture as a button: flat, the picture fills it.
class PictureButton : public QPushButton {
public:
    // Takes over the picture as a child and copies its fixed size, so the picture must already be
    // sized when it is passed in. Since ProductImage lets mouse events through, a click on the
    // picture lands on this button.
    PictureButton(ProductImage* picture, QWidget* parent)
        : QPushButton(parent) {
        setFlat(true);
        setFixedSize(picture->size());
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
        picture->setParent(this);
        picture->move(0, 0);
    }
};

} // namespace

// Works on a copy because replace changes the string in place. Just the exact phrase is exchanged,
// wherever it occurs; a caption without it comes back unchanged, and the stored caption keeps its
// wording.
QString ProductOverview::shownCaption(const QString& caption) {
    QString shown = caption;
    return shown.replace(QStringLiteral("主题 6 仓预览"), QStringLiteral("主题 6 仓参考图"));
}

ProductOverview::ProductOverview(const Product& product, const QString& status,
                                 const FilamentPalette& palette, QWidget* parent)
    : QWidget(parent)
    , m_product(product) {
    // Two nested layouts: the outer one lets the card fill this widget without margins, and the
    // column inside the card carries the 16-point padding.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(13);

    auto* top = new QHBoxLayout;
    top->setSpacing(13);
    // Created without a parent; both branches below must give it one, or nothing would own it.
    ProductImage* picture = productImage(product.photo, 96);
    // The test is whether photo data is present, not whether it decodes. While the photo is still
    // decoding the button is already there, with the placeholder inside it.
    if (product.photo) {
        auto* button = new PictureButton(picture, card);
        button->setObjectName(QStringLiteral("photoButton"));
        button->setToolTip(QStringLiteral("查看产品大图"));
        button->setAccessibleName(QStringLiteral("查看产品图"));
        // The signal sends the member copy, because the constructor's product reference may be
        // gone by the time of the click.
        connect(button, &QPushButton::clicked, this, [this] { Q_EMIT previewRequested(m_product); });
        top->addWidget(button, 0, Qt::AlignTop);
    } else {
        picture->setParent(card);
        picture->setObjectName(QStringLiteral("photo"));
        top->addWidget(picture, 0, Qt::AlignTop);
    }

    auto* details = new QVBoxLayout;
    details->setSpacing(6);
    QLabel* readiness = makeWrappedLabel(status, Fonts::system(12), Palette::accent(), card);
    readiness->setObjectName(QStringLiteral("status"));
    details->addWidget(readiness);
    QLabel* name =
        ElidedLabel::create(product.name, Fonts::system(24, QFont::DemiBold), Palette::ink(), card);
    name->setObjectName(QStringLiteral("name"));
    details->addWidget(name);
    // Optional texts get no label at all when they are missing, so the column's spacing leaves no
    // gap for them.
    if (!product.details.isEmpty()) {
        QLabel* text = makeWrappedLabel(product.details, Fonts::system(14), Palette::ink(), card, true);
        text->setObjectName(QStringLiteral("details"));
        details->addWidget(text);
    }
    QLabel* material = makeWrappedLabel(ProductCatalog::materialSummary(product), Fonts::system(14),
                                        Palette::secondary(), card);
    material->setObjectName(QStringLiteral("material"));
    details->addWidget(material);
    if (product.photoCaption) {
        QLabel* caption = makeWrappedLabel(shownCaption(*product.photoCaption), Fonts::system(12),
                                           Palette::secondary(), card);
        caption->setObjectName(QStringLiteral("caption"));
        details->addWidget(caption);
    }
    details->addWidget(new FilamentColors(colours(product.colorIDs), palette, card));
    // The stretch of 1 gives the details the width left over by the picture and the buttons.
    top->addLayout(details, 1);
    top->addSpacing(4);

    auto* plan = new QuietButton(QStringLiteral("新建排产"), true, card);
    plan->setObjectName(QStringLiteral("plan"));
    // Planning needs just the id, while the preview, edit and delete signals hand over the whole
    // product.
    connect(plan, &QuietButton::clicked, this, [this] { Q_EMIT planRequested(m_product.id); });
    top->addWidget(plan, 0, Qt::AlignTop);

    auto* actions = new IconButton(QStringLiteral("ellipsis.circle"), 18, card);
    actions->setObjectName(QStringLiteral("actions"));
    actions->setAccessibleName(QStringLiteral("产品操作"));
    actions->setToolTip(QStringLiteral("产品操作"));
    // The menu is a child of its button and is destroyed with it.
    auto* menu = new QMenu(actions);
    menu->setAccessibleName(QStringLiteral("产品操作"));
    QAction* edit = menu->addAction(QStringLiteral("编辑产品"));
    edit->setObjectName(QStringLiteral("editProduct"));
    QAction* remove = menu->addAction(QStringLiteral("删除产品…"));
    remove->setObjectName(QStringLiteral("deleteProduct"));
    connect(edit, &QAction::triggered, this, [this] { Q_EMIT editRequested(m_product); });
    connect(remove, &QAction::triggered, this, [this] { Q_EMIT deleteRequested(m_product); });
    MenuButton::setMenu(actions, menu);
    top->addWidget(actions, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::line().name()));
    column->addWidget(divider);

    column->addWidget(makeWrappedLabel(QStringLiteral("每件成品的组装清单"),
                                       Fonts::system(16, QFont::DemiBold), Palette::ink(), card));
    // Rows follow the stored order of the assembly. With an empty assembly the heading stands
    // alone.
    for (const ComponentAmount& line : product.assembly) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 3, 0, 3);
        auto* left = new QVBoxLayout;
        left->setSpacing(4);
        QLabel* title =
            ElidedLabel::create(line.displayName(), Fonts::system(14, QFont::Medium), Palette::ink(), card);
        title->setObjectName(QStringLiteral("line"));
        left->addWidget(title);
        left->addWidget(new FilamentColors(colours(line.colorIDs), palette, card));
        row->addLayout(left, 1);
        const QString kind = line.isExternal() ? QStringLiteral("非打印配件") : QStringLiteral("打印件");
        // A printed component with quantity 4 reads "打印件 · × 4"; an external one starts with
        // "非打印配件" instead.
        QLabel* amount = makeWrappedLabel(kind + QStringLiteral(" · × ") + QString::number(line.quantity),
                                          Fonts::system(12), Palette::secondary(), card);
        amount->setObjectName(QStringLiteral("amount"));
        // Wrapping is switched off again so that the amount stays on one line while the name
        // beside it gives way and is elided.
        amount->setWordWrap(false);
        row->addWidget(amount, 0, Qt::AlignTop | Qt::AlignRight);
        column->addLayout(row);
    }
    if (!product.assemblyNotes.isEmpty()) {
        QLabel* notes =
            makeWrappedLabel(product.assemblyNotes, Fonts::system(14), Palette::secondary(), card, true);
        notes->setObjectName(QStringLiteral("notes"));
        column->addWidget(notes);
    }
}

#include "moc_productoverview.cpp"
