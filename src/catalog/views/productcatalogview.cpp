#include "catalog/views/productcatalogview.h"

#include "catalog/productcatalog.h"
#include "catalog/productlistmodel.h"
#include "catalog/productslicelinks.h"
#include "catalog/views/filamentcolorsheet.h"
#include "catalog/views/photopreviewsheet.h"
#include "catalog/views/producteditor.h"
#include "catalog/views/productoverview.h"
#include "catalog/views/productrowdelegate.h"
#include "catalog/views/productslicescard.h"
#include "catalog/views/sliceoutputeditor.h"
#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/slicecatalogstore.h"
#include "look/card.h"
#include "look/filedialogs.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/picturedecoder.h"
#include "look/plainmessage.h"
#include "look/primarybutton.h"
#include "look/productionheading.h"
#include "look/quietbutton.h"
#include "look/rowlistview.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor errorRed(215, 0, 21);

QLabel* symbolLabel(const QString& symbol, int size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(symbol, size, colour, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QString failureText(QFuture<void> future) {
    try {
        future.waitForFinished();
    } catch (const std::exception& failure) {
        return errorText(failure);
    }
    return QString();
}

// A "&" in a button title would otherwise mark a shortcut.
QString buttonText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The most a product name takes in a button of a confirmation.
constexpr int buttonNameWidth = 240;

} // namespace

ProductCatalogView::ProductCatalogView(ProductionModel& production, QString user,
                                       std::function<void(const QUuid&)> onPlan, QWidget* parent,
                                       SliceCatalogStore* store)
    : QWidget(parent)
    , m_catalog(new ProductCatalog(production, user, this))
    , m_list(new ProductListModel(*m_catalog, this))
    , m_onPlan(std::move(onPlan))
    , m_links(
          new ProductSliceLinks(production, user, store ? *store : SliceCatalogStore::account(user), this)) {
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Palette::canvas());
    setPalette(background);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(28, 13, 28, 18);
    page->setSpacing(15);

    auto* heading = new QHBoxLayout;
    heading->addWidget(new ProductionHeading(
        QStringLiteral("产品名录"),
        QStringLiteral("维护产品资料、每件成品的组装清单，以及各切片的逐盘产出。"), this));
    heading->addStretch(1);
    m_paletteButton = new QuietButton(QStringLiteral("我的色板"), false, this);
    m_paletteButton->setObjectName(QStringLiteral("palette"));
    m_paletteButton->setSymbol(QStringLiteral("swatchpalette"));
    m_newButton = new PrimaryButton(QStringLiteral("新建产品"), this);
    m_newButton->setObjectName(QStringLiteral("newProduct"));
    m_newButton->setSymbol(QStringLiteral("plus"));
    heading->addWidget(m_paletteButton, 0, Qt::AlignVCenter);
    heading->addWidget(m_newButton, 0, Qt::AlignVCenter);
    page->addLayout(heading);

    m_errorLine = new QWidget(this);
    auto* errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle"), 15, errorRed, this));
    m_errorText = makeLabel(QString(), Fonts::system(13), errorRed, m_errorLine);
    m_errorText->setObjectName(QStringLiteral("loadError"));
    m_errorText->setWordWrap(true);
    errorRow->addWidget(m_errorText, 1);
    auto* retry = new QuietButton(QStringLiteral("重新读取"), false, m_errorLine);
    retry->setObjectName(QStringLiteral("retry"));
    errorRow->addWidget(retry);
    page->addWidget(m_errorLine);

    auto* main = new QHBoxLayout;
    main->setSpacing(14);

    // The list column: its header stays above the list, so it never scrolls.
    auto* listCard = new Card(this);
    listCard->setFixedWidth(218);
    auto* listColumn = new QVBoxLayout(listCard);
    listColumn->setContentsMargins(11, 11, 11, 11);
    listColumn->setSpacing(7);
    auto* header = new QWidget(listCard);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(6, 6, 6, 6);
    headerColumn->setSpacing(5);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(makeLabel(QStringLiteral("生产状态"), Fonts::system(13), Palette::ink(), header));
    m_readiness = new QComboBox(header);
    m_readiness->setObjectName(QStringLiteral("readiness"));
    m_readiness->setAccessibleName(QStringLiteral("生产状态"));
    m_readiness->addItems(ProductCatalog::readinessOptions());
    pickerRow->addWidget(m_readiness, 1);
    headerColumn->addLayout(pickerRow);
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("搜索产品"));
    m_search->setAccessibleName(QStringLiteral("搜索产品"));
    m_search->setClearButtonEnabled(true);
    headerColumn->addWidget(m_search);
    m_count = makeLabel(QString(), Fonts::system(14, QFont::DemiBold), Palette::secondary(), header);
    m_count->setObjectName(QStringLiteral("count"));
    headerColumn->addWidget(m_count);
    listColumn->addWidget(header);

    auto* rows = new RowListView(listCard);
    // A row is a button that shows its product; the shown row is the selected one.
    rows->setRowsPressable(true);
    rows->setSelectedRole(ProductListModel::SelectedRole);
    m_listView = rows;
    m_listView->setObjectName(QStringLiteral("products"));
    m_listView->setAccessibleName(QStringLiteral("产品"));
    m_listView->setModel(m_list);
    m_listView->setItemDelegate(new ProductRowDelegate(m_listView));
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setSelectionMode(QAbstractItemView::NoSelection);
    m_listView->setUniformItemSizes(false);
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setMouseTracking(true);
    m_listView->viewport()->setAutoFillBackground(false);
    m_listView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    listColumn->addWidget(m_listView, 1);
    main->addWidget(listCard);

    m_detail = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_detail);
    m_scroll->setObjectName(QStringLiteral("detail"));
    m_scroll->setAccessibleName(QStringLiteral("产品详情"));
    // Tab goes from the list straight to the card's buttons; the area, which
    // shows no focus, scrolls to each of them.
    followTabFocus(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* detailContent = new QWidget;
    detailContent->setAutoFillBackground(false);
    m_detailColumn = new QVBoxLayout(detailContent);
    m_detailColumn->setContentsMargins(0, 0, 0, 0);
    m_detailColumn->setSpacing(15);
    m_detailColumn->addStretch(1);
    m_scroll->setWidget(detailContent);
    followContentSize(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    detailContent->setStyleSheet(QString());
    m_detail->addWidget(m_scroll);

    auto* empty = new Card(m_detail);
    empty->setObjectName(QStringLiteral("empty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(symbolLabel(QStringLiteral("shippingbox"), 27, Palette::accent(), empty), 0,
                           Qt::AlignHCenter);
    m_emptyTitle = makeLabel(QString(), Fonts::system(15, QFont::DemiBold), Palette::ink(), empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyHint = makeLabel(QStringLiteral("先新建产品，定义每件成品所需的组件和数量。"), Fonts::system(14),
                            Palette::secondary(), empty);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    emptyColumn->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    m_emptyError = makeWrappingLabel(QString(), Fonts::system(14), errorRed, empty);
    m_emptyError->setObjectName(QStringLiteral("emptyError"));
    m_emptyError->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyError->setContentsMargins(20, 0, 20, 0);
    emptyColumn->addWidget(m_emptyError);
    m_emptyRetry = new QuietButton(QStringLiteral("重新读取"), false, empty);
    m_emptyRetry->setObjectName(QStringLiteral("emptyRetry"));
    emptyColumn->addWidget(m_emptyRetry, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_detail->addWidget(empty);
    main->addWidget(m_detail, 1);
    page->addLayout(main, 1);

    connect(m_paletteButton, &QuietButton::clicked, this, &ProductCatalogView::openPalette);
    connect(m_newButton, &PrimaryButton::clicked, this, [this] { openEditor(Product()); });
    connect(retry, &QuietButton::clicked, this, [this] { m_catalog->load(); });
    connect(m_emptyRetry, &QuietButton::clicked, this, [this] { m_catalog->load(); });
    connect(m_readiness, &QComboBox::currentTextChanged, m_catalog, &ProductCatalog::setReadiness);
    connect(m_search, &QLineEdit::textChanged, m_catalog, &ProductCatalog::setQuery);
    const auto select = [this](const QModelIndex& index) {
        const Product* product = m_list->productAt(index.row());
        if (!product)
            return;
        m_catalog->select(product->id);
        // A product chosen is shown from its top, where its own actions are,
        // also when it was already shown and Tab had scrolled far into its
        // slices.
        m_scroll->verticalScrollBar()->setValue(0);
    };
    connect(m_listView, &QListView::clicked, this, select);
    connect(m_listView, &QListView::activated, this, select);
    connect(m_catalog, &ProductCatalog::changed, this, &ProductCatalogView::refresh);
    connect(m_links, &ProductSliceLinks::workingChanged, this, &ProductCatalogView::refresh);
    connect(&PictureCache::shared(), &PictureCache::decoded, m_listView->viewport(),
            qOverload<>(&QWidget::update));
    refresh();
}

ProductCatalogView::~ProductCatalogView() {
    closeSheets();
}

void ProductCatalogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_catalog->load();
}

void ProductCatalogView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A sheet belongs to the page it was opened on.
    closeSheets();
}

void ProductCatalogView::refresh() {
    const bool enabled = m_catalog->actionsEnabled();
    m_paletteButton->setEnabled(enabled);
    m_newButton->setEnabled(enabled);

    const std::optional<QString> errorLine = m_catalog->errorLine();
    m_errorLine->setVisible(errorLine.has_value());
    m_errorText->setText(errorLine.value_or(QString()));

    if (m_readiness->currentText() != m_catalog->readiness())
        m_readiness->setCurrentText(m_catalog->readiness());
    if (m_search->text() != m_catalog->query())
        m_search->setText(m_catalog->query());
    m_count->setText(m_catalog->countText());

    if (const std::optional<Product> product = m_catalog->product()) {
        showOverview(*product);
        m_detail->setCurrentIndex(0);
    } else {
        if (m_overview) {
            retire(m_overview);
            retire(m_slicesCard);
            m_overview = nullptr;
            m_slicesCard = nullptr;
            m_shownProduct.reset();
        }
        const std::optional<QString> emptyError = m_catalog->emptyError();
        m_emptyTitle->setText(m_catalog->emptyTitle());
        m_emptyTitle->setVisible(!emptyError);
        m_emptyHint->setVisible(m_catalog->showsHint());
        m_emptyError->setText(emptyError.value_or(QString()));
        m_emptyError->setVisible(emptyError.has_value());
        m_emptyRetry->setVisible(emptyError.has_value());
        m_detail->setCurrentIndex(1);
    }
}

void ProductCatalogView::retire(QWidget* card) {
    if (!card)
        return;
    // A card may be rebuilt from inside one of its own buttons' signals.
    m_detailColumn->removeWidget(card);
    card->hide();
    card->deleteLater();
}

void ProductCatalogView::showOverview(const Product& product) {
    const QString status = m_catalog->status(product);
    const FilamentPalette palette = m_catalog->palette();
    const SliceCatalog& library = m_catalog->production().library();
    const std::pair<bool, bool> busy{m_links->working(), m_catalog->production().saving()};
    if (m_overview && m_shownProduct == product && m_shownStatus == status && m_shownPalette == palette &&
        m_shownLibrary == library && m_shownBusy == busy)
        return;
    const bool sameProduct = m_shownProduct && m_shownProduct->id == product.id;
    m_shownProduct = product;
    m_shownStatus = status;
    m_shownPalette = palette;
    m_shownLibrary = library;
    m_shownBusy = busy;
    retire(m_slicesCard);
    retire(m_overview);
    // The overview is made first: both join the Tab order in the order they
    // are made, and its buttons come before the links'.
    m_overview = new ProductOverview(product, status, palette);
    m_overview->setObjectName(QStringLiteral("overview"));
    m_detailColumn->insertWidget(0, m_overview);
    m_slicesCard =
        new ProductSlicesCard(product, library, m_links->working(), m_catalog->production().saving());
    m_slicesCard->setObjectName(QStringLiteral("slices"));
    m_detailColumn->insertWidget(1, m_slicesCard);
    chainDetail();
    connect(m_slicesCard, &ProductSlicesCard::chooseFromLibrary, this,
            [this, product] { chooseLibrarySlice(product); });
    connect(m_slicesCard, &ProductSlicesCard::uploadRequested, this, [this, product] { openSlice(product); });
    connect(m_slicesCard, &ProductSlicesCard::editRequested, this, [this, product](const QUuid& slice) {
        inspect(SliceOutputDraft::Source::fromLibrary(slice), product);
    });
    connect(m_slicesCard, &ProductSlicesCard::removeRequested, this,
            [this, product](const ProductSlice& link) { confirmUnlink(link, product); });
    if (!sameProduct)
        m_scroll->ensureVisible(0, 0);
    connect(m_overview, &ProductOverview::previewRequested, this, &ProductCatalogView::openPhotoPreview);
    connect(m_overview, &ProductOverview::planRequested, this, [this](const QUuid& id) {
        if (m_onPlan)
            m_onPlan(id);
    });
    connect(m_overview, &ProductOverview::editRequested, this, &ProductCatalogView::openEditor);
    connect(m_overview, &ProductOverview::deleteRequested, this, &ProductCatalogView::confirmDelete);
}

void ProductCatalogView::chainDetail() {
    // Cards made after the page would join the end of the window's Tab
    // order, behind whatever the window made after the page; their stops
    // follow the list, where the cards stand.
    QWidget* before = m_listView;
    for (QWidget* card : {static_cast<QWidget*>(m_overview), static_cast<QWidget*>(m_slicesCard)}) {
        QList<QWidget*> stops;
        for (QWidget* next = card->nextInFocusChain(); next != card && card->isAncestorOf(next);
             next = next->nextInFocusChain()) {
            if (next->focusPolicy() & Qt::TabFocus)
                stops.append(next);
        }
        for (QWidget* stop : std::as_const(stops)) {
            setTabOrder(before, stop);
            before = stop;
        }
    }
}

void ProductCatalogView::openEditor(const Product& product) {
    const std::vector<Product>& stored = m_catalog->production().book().products;
    const bool existing =
        std::any_of(stored.begin(), stored.end(), [&](const Product& item) { return item.id == product.id; });
    auto* editor = new ProductEditor(
        product, m_catalog->palette(),
        [catalog = QPointer<ProductCatalog>(m_catalog), existing](const Product& edited,
                                                                  const FilamentPalette& palette) {
            if (!catalog)
                return QtFuture::makeExceptionalFuture(
                    std::make_exception_ptr(PlateError(QStringLiteral("数据正在读取或保存，请稍后重试。"))));
            return catalog->saveProduct(edited, palette, existing);
        },
        this);
    editor->setObjectName(QStringLiteral("productEditor"));
    if (m_photoChooser)
        editor->setPhotoChooser(m_photoChooser);
    present(editor);
}

void ProductCatalogView::chooseLibrarySlice(const Product& product) {
    auto* picker = new LibraryPicker(m_catalog->production().library(), product, this);
    picker->setObjectName(QStringLiteral("libraryPicker"));
    connect(picker, &LibraryPicker::chosen, this, [this, product](const QUuid& slice) {
        inspect(SliceOutputDraft::Source::fromLibrary(slice), product);
    });
    if (m_picker)
        m_picker->close();
    m_picker = picker;
    picker->showAt(m_slicesCard ? m_slicesCard->libraryButton() : this);
}

void ProductCatalogView::openSlice(const Product& product) {
    auto chosen = [view = QPointer<ProductCatalogView>(this), product](const QString& path) {
        if (view && !path.isEmpty())
            view->inspect(SliceOutputDraft::Source::fromFile(QUrl::fromLocalFile(path)), product);
    };
    if (m_sliceChooser) {
        m_sliceChooser(this, chosen);
        return;
    }
    auto* dialog = FileDialogs::create(this, QStringLiteral("选择已切片的 3MF"));
    dialog->setObjectName(QStringLiteral("sliceFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("填写组件产出"));
    // Name filters match letter case on Linux: every spelling is listed.
    dialog->setNameFilter(QStringLiteral("3MF 切片 (*.3mf *.3mF *.3Mf *.3MF)"));
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    present(dialog);
}

void ProductCatalogView::inspect(const SliceOutputDraft::Source& source, const Product& product) {
    m_links->inspect(source, product).then(this, [this](QFuture<SliceOutputDraft> read) {
        try {
            const SliceOutputDraft draft = read.result();
            // A sheet belongs to a page that is shown.
            if (isVisible())
                openSliceEditor(draft);
        } catch (const std::exception& failure) {
            showAlert(errorText(failure));
        }
    });
}

void ProductCatalogView::openSliceEditor(const SliceOutputDraft& draft) {
    auto* editor = new SliceOutputEditor(
        draft,
        [links = QPointer<ProductSliceLinks>(m_links), draft](const std::vector<ProductPlate>& plates) {
            if (!links)
                return QtFuture::makeExceptionalFuture(
                    std::make_exception_ptr(PlateError(QStringLiteral("数据正在读取或保存，请稍后重试。"))));
            return links->saveSlice(draft, plates);
        },
        this);
    editor->setObjectName(QStringLiteral("sliceEditor"));
    present(editor);
}

void ProductCatalogView::confirmUnlink(const ProductSlice& link, const Product& product) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("unlinkConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("移除此产品的切片关联？"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("移除此产品的切片关联？"));
    box->setInformativeText(QStringLiteral("这份切片仍保留在切片管理。"));
    QPushButton* remove = box->addButton(QStringLiteral("移除关联"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmUnlink"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The product asked about, not whichever one shows when the answer comes.
    const QUuid slice = link.id;
    const QUuid productId = product.id;
    connect(remove, &QPushButton::clicked, this, [this, slice, productId] {
        m_links->unlink(slice, productId).then(this, [this](QFuture<void> done) {
            const QString failure = failureText(done);
            if (!failure.isEmpty())
                showAlert(failure);
        });
    });
    present(box);
}

void ProductCatalogView::openPalette() {
    auto* sheet = new FilamentColorSheet(
        m_catalog->palette(), std::nullopt,
        [catalog = QPointer<ProductCatalog>(m_catalog)](const FilamentPalette& palette, const QStringList&) {
            if (!catalog)
                return QtFuture::makeExceptionalFuture(
                    std::make_exception_ptr(PlateError(QStringLiteral("数据正在读取或保存，请稍后重试。"))));
            return catalog->savePalette(palette);
        },
        this);
    sheet->setObjectName(QStringLiteral("paletteSheet"));
    present(sheet);
}

void ProductCatalogView::openPhotoPreview(const Product& product) {
    auto* sheet = new PhotoPreviewSheet(product, this);
    sheet->setObjectName(QStringLiteral("photoPreview"));
    present(sheet);
}

void ProductCatalogView::confirmDelete(const Product& product) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("删除产品？"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("删除产品？"));
    box->setInformativeText(QStringLiteral("产品资料和切片关联将被移除。切片文件会保留在切片管理。"));
    QPushButton* remove = box->addButton(QString(), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    // A long name is cut in the button, which keeps a sensible width; the
    // whole title is its tooltip and what assistive technology reads.
    const QString whole = QStringLiteral("删除「") + product.name + QStringLiteral("」");
    const QString name = remove->fontMetrics().elidedText(product.name, Qt::ElideRight, buttonNameWidth);
    remove->setText(buttonText(QStringLiteral("删除「") + name + QStringLiteral("」")));
    remove->setAccessibleName(whole);
    if (name != product.name)
        remove->setToolTip(whole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const QUuid id = product.id;
    connect(remove, &QPushButton::clicked, this, [this, id] { removeProduct(id); });
    present(box);
}

void ProductCatalogView::removeProduct(const QUuid& id) {
    m_catalog->removeProduct(id).then(this, [this](QFuture<void> done) {
        const QString failure = failureText(done);
        if (!failure.isEmpty())
            showAlert(failure);
    });
}

void ProductCatalogView::showAlert(const QString& message) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("alert"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("操作未完成"));
    PlainMessage::setTexts(box, QStringLiteral("操作未完成"), message);
    QPushButton* done = box->addButton(QStringLiteral("知道了"), QMessageBox::RejectRole);
    box->setDefaultButton(done);
    box->setEscapeButton(done);
    present(box);
}

void ProductCatalogView::present(QDialog* sheet) {
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    m_sheets.append(sheet);
    sheet->open();
}

void ProductCatalogView::closeSheets() {
    if (m_picker)
        delete m_picker.data();
    const QList<QPointer<QDialog>> sheets = std::exchange(m_sheets, {});
    for (const QPointer<QDialog>& sheet : sheets) {
        if (!sheet)
            continue;
        // done() passes by a sheet's own refusal to close while it saves.
        sheet->done(QDialog::Rejected);
        delete sheet.data();
    }
}

QDialog* ProductCatalogView::currentSheet() const {
    for (auto it = m_sheets.crbegin(); it != m_sheets.crend(); ++it)
        if (*it && (*it)->isVisible())
            return it->data();
    return nullptr;
}

#include "moc_productcatalogview.cpp"
