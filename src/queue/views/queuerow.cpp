/*
 * Shows one plate of the print queue as a row, and decodes the preview pictures that rows show. A
 * row keeps its plate's ID rather than its index: button presses and drops go to the PrintQueue by
 * that ID or by an index looked up on the spot, and the row's texts change only when setPlate() or
 * setPlace() is called again. Pictures come from a shared QueuePreviews, which answers from its
 * cache or starts a decode and later emits decoded(), upon which the waiting rows ask the cache
 * again. A drag carries the session and the plate's ID, and the row it is over checks both source
 * and session before the queue moves anything.
 */
#include "queue/views/queuerow.h"
#include "data/serialexecutor.h"

#include "look/elidedlabel.h"
#include "look/finishmarker.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/picturedecoder.h"
#include "look/shapes.h"
#include "queue/printqueue.h"
#include "queue/queuedrag.h"
#include "queue/queuehost.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A preview is a small PNG; anything asking for more memory is not one.
constexpr int previewAllocationMegabytes = 64;
// The picture gets what the inset leaves on both sides: 40 - 2 * 3 = 34 logical pixels.
constexpr int previewTile = 40;
constexpr int previewInset = 3;

// The canvas tile behind the preview.
class PreviewTile : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shapes::continuousRect(rect(), 8), Palette::canvas());
        // QLabel opens its own painter on this widget to draw the picture, and a widget takes only
        // one at a time, so ours must end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

QueuePreviews::QueuePreviews(QObject* parent)
    : QObject(parent) {
    // Two threads keep the rows coming without taking the machine.
    m_pool.setMaxThreadCount(2);
}

// Decodes that have not started are dropped, so the wait lasts only as long as those already
// running, two at most.
QueuePreviews::~QueuePreviews() {
    m_pool.clear();
    m_pool.waitForDone();
}

// Looks up without ever starting a decode. A null pixmap in the cache marks a decode that ended
// without a picture, so Missing covers both that case and a source nobody has asked for. `pixmap`
// is written only when the answer is Ready.
QueuePreviews::State QueuePreviews::cached(const QString& source, QPixmap* pixmap) const {
    const auto found = m_pixmaps.constFind(source);
    if (found == m_pixmaps.constEnd())
        return m_pending.contains(source) ? State::Pending : State::Missing;
    if (found->isNull())
        return State::Missing;
    if (pixmap)
        *pixmap = *found;
    return State::Ready;
}

// Starts at most one decode per source; later calls get the cached answer, a failed decode
// included, which is not tried again. The key holds no size, so rows sharing a source get the
// picture at the size and pixel ratio of the first request. The two containers have no lock: call
// this on the object's own thread.
QueuePreviews::State QueuePreviews::preview(const Plate& plate, int side, qreal devicePixelRatio,
                                            QPixmap* pixmap) {
    if (!plate.preview || plate.preview->isEmpty())
        return State::Missing;
    const QString key = plate.sourceID();
    if (m_pixmaps.contains(key) || m_pending.contains(key))
        return cached(key, pixmap);
    // Must precede the decode: settle() ignores a key that is not pending, so a decode ending at
    // once would otherwise be lost.
    m_pending.insert(key);
    ++m_decodes;
    // Physical pixels: a side of 34 at a ratio of 1.5 asks for 51.
    const int pixels = qRound(side * devicePixelRatio);
    // The worker gets its own copy of the bytes, so the plate may change or go away while it runs.
    // A decoder in m_decoder takes the place of the pool.
    QFuture<QImage> decoding =
        m_decoder ? m_decoder(*plate.preview, pixels) : runOnPool(m_pool, [bytes = *plate.preview, pixels] {
            return PictureDecoder::decode(bytes, QSize(pixels, pixels), Qt::KeepAspectRatio,
                                          previewAllocationMegabytes);
        });
    const auto settle = [this, key, devicePixelRatio](const QImage& image) {
        // Once per decode, however it ended.
        if (!m_pending.remove(key))
            return;
        QPixmap decoded;
        if (!image.isNull()) {
            decoded = QPixmap::fromImage(image);
            // Lets a picture of 68 pixels decoded at ratio 2 draw as 34 logical ones.
            decoded.setDevicePixelRatio(devicePixelRatio);
        }
        // Stored before the signal, because rows read the cache from within decoded(). A null
        // pixmap is stored too, or the source would be decoded again at each request.
        m_pixmaps.insert(key, decoded);
        Q_EMIT this->decoded(key);
    };
    // The context object brings the handler back to this object's thread, where pixmaps and the
    // containers may be used. Taking the future instead of a QImage lets the handler run even when
    // the decode threw.
    decoding
        .then(this,
              [settle](const QFuture<QImage>& done) {
                  // A decode that failed counts as data that is no picture.
                  QImage image;
                  // A decode without a result leaves the image null, and settle() still runs;
                  // otherwise the key would stay pending and its rows would wait for good.
                  try {
                      if (done.resultCount() > 0)
                          image = done.result();
                  } catch (...) {
                  }
                  settle(image);
              })
        .onCanceled(this, [settle] { settle(QImage()); });
    // A decode that had already ended was taken inside then(), and
    // `decoded` went out before the caller could listen: answer with what
    // it left rather than with a wait that nothing will end.
    return cached(key, pixmap);
}

// Builds the widgets from left to right, with the finish marker below. The row has no number until
// the caller uses setPlace(), which also settles the arrow buttons.
QueueRow::QueueRow(QueueHost& host, QueuePreviews& previews, const Plate& plate,
                   const PrintTimeline& timeline, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_previews(previews)
    , m_plateID(plate.id()) {
    setObjectName(QStringLiteral("queueRow"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_content = new QWidget(this);
    m_content->setFixedHeight(contentHeight);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(9);

    m_position = makeLabel(Fonts::system(12, QFont::Medium), Palette::secondary(), m_content);
    QFont mono = m_position->font();
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    m_position->setFont(mono);
    m_position->setFixedWidth(21);
    m_position->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_position);

    m_preview = new PreviewTile(m_content);
    m_preview->setFixedSize(previewTile, previewTile);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_preview);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* name = new ElidedLabel(m_content);
    name->setElideMode(Qt::ElideMiddle);
    m_name = name;
    m_name->setFont(Fonts::system(14, QFont::DemiBold));
    // Ignored width keeps a long file name from widening the row; the label takes the space that
    // is left and elides in the middle.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(m_name);
    m_details = makeLabel(Fonts::system(11), Palette::secondary(), m_content);
    m_details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(m_details);
    text->addStretch(0);
    auto* textBox = new QWidget(m_content);
    textBox->setLayout(text);
    text->setContentsMargins(0, 0, 0, 0);
    row->addWidget(textBox, 1, Qt::AlignVCenter);
    row->addSpacing(3);

    // The symbol doubles as the object name by which button() finds the button. Change one here
    // and the lookups in setPlace() and setPlate() must change with it, since they use the result
    // without a null check.
    const auto makeButton = [this](const QString& symbol, const QString& help, QWidget* parent) {
        auto* button = new IconButton(symbol, 11, parent);
        button->setObjectName(symbol);
        button->setFixedSize(23, 25);
        button->setToolTip(help);
        button->setAccessibleName(help);
        m_buttons.append(button);
        return button;
    };

    auto* copies = new RoundedFill(7, Palette::canvas(), m_content);
    auto* copiesRow = new QHBoxLayout(copies);
    copiesRow->setContentsMargins(3, 0, 3, 0);
    copiesRow->setSpacing(2);
    IconButton* minus = makeButton(QStringLiteral("minus"), QStringLiteral("减少次数"), copies);
    copiesRow->addWidget(minus);
    m_copiesLabel =
        makeLabel(Fonts::monospacedDigits(Fonts::system(12, QFont::DemiBold)), Palette::ink(), copies);
    m_copiesLabel->setMinimumWidth(29);
    m_copiesLabel->setAlignment(Qt::AlignCenter);
    copiesRow->addWidget(m_copiesLabel);
    IconButton* plus = makeButton(QStringLiteral("plus"), QStringLiteral("增加次数"), copies);
    copiesRow->addWidget(plus);
    row->addWidget(copies, 0, Qt::AlignVCenter);

    IconButton* duplicate = makeButton(QStringLiteral("doc.on.doc"), QStringLiteral("复制此盘"), m_content);
    IconButton* up = makeButton(QStringLiteral("arrow.up"), QStringLiteral("上移打印盘"), m_content);
    IconButton* down = makeButton(QStringLiteral("arrow.down"), QStringLiteral("下移打印盘"), m_content);
    IconButton* remove = makeButton(QStringLiteral("xmark"), QStringLiteral("移出队列"), m_content);
    for (IconButton* button : {duplicate, up, down, remove})
        row->addWidget(button);
    outer->addWidget(m_content);

    auto* markerBox = new QWidget(this);
    auto* markerLayout = new QVBoxLayout(markerBox);
    markerLayout->setContentsMargins(14, 0, 14, 5);
    m_marker = new FinishMarker(timeline, m_plateID, markerBox);
    markerLayout->addWidget(m_marker);
    outer->addWidget(markerBox);

    // Each button finds its plate by identity when pressed: an index taken
    // when the row was made names another plate after an edit above it.
    PrintQueue& queue = m_host.queue();
    connect(minus, &QAbstractButton::clicked, this, [this, &queue] { queue.setCopies(m_plateID, -1); });
    connect(plus, &QAbstractButton::clicked, this, [this, &queue] { queue.setCopies(m_plateID, +1); });
    connect(duplicate, &QAbstractButton::clicked, this, [this, &queue] {
        if (const int index = currentIndex(); index >= 0)
            queue.duplicatePlate(index);
    });
    connect(up, &QAbstractButton::clicked, this, [this, &queue] {
        if (const int index = currentIndex(); index >= 0)
            queue.move(index, -1);
    });
    connect(down, &QAbstractButton::clicked, this, [this, &queue] {
        if (const int index = currentIndex(); index >= 0)
            queue.move(index, +1);
    });
    connect(remove, &QAbstractButton::clicked, this, [this, &queue] {
        if (const int index = currentIndex(); index >= 0)
            queue.removePlate(queue.plates()[static_cast<std::size_t>(index)]);
    });

    // These two come last: setPlate() writes to the labels and buttons made above, and it asks for
    // a preview whose end the row must hear.
    connect(&m_previews, &QueuePreviews::decoded, this, &QueueRow::previewDecoded);
    setPlate(plate);
}

IconButton* QueueRow::button(const QString& symbol) const {
    for (IconButton* button : m_buttons) {
        if (button->objectName() == symbol)
            return button;
    }
    return nullptr;
}

// Searches the queue afresh on each call, so the answer holds after moves and removals. It is -1
// once the plate has left the queue, and the button handlers then do nothing.
int QueueRow::currentIndex() const {
    const std::vector<Plate>& plates = m_host.queue().plates();
    for (std::size_t row = 0; row < plates.size(); ++row) {
        if (plates[row].id() == m_plateID)
            return static_cast<int>(row);
    }
    return -1;
}

// Counts from one with at least two digits: index 0 gives "01", index 99 gives "100".
QString QueueRow::positionText(int index) {
    return QString::asprintf("%02d", index + 1);
}

// Rounds down to whole minutes: 59 seconds give "<1 分", 3599 give "59 分", and 7384 give "2 小时 3
// 分". Zero and negative times show a dash.
QString QueueRow::timeText(qint64 seconds) {
    if (seconds < 1)
        return QStringLiteral("—");
    if (seconds < 60)
        return QStringLiteral("<1 分");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" 分");
    return QString::number(seconds / 3600) + QStringLiteral(" 小时 ") + QString::number((seconds / 60) % 60) +
           QStringLiteral(" 分");
}

// Plate 2 with 3900 seconds and 12.34 grams reads "盘 2  ·  1 小时 5 分  ·  12.3 g" where the locale
// writes a decimal point.
QString QueueRow::details(const Plate& plate, const QLocale& locale) {
    const QString dot = QStringLiteral("  ·  ");
    return QStringLiteral("盘 ") + QString::number(plate.number) + dot + timeText(plate.seconds) + dot +
           locale.toString(plate.grams, 'f', 1) + QStringLiteral(" g");
}

// `index` counts from zero. The first row cannot go up nor the last one down, so a change of
// `count` matters too: a row that was last needs this call after another is appended.
void QueueRow::setPlace(int index, int count) {
    m_position->setText(positionText(index));
    m_position->setAccessibleName(QStringLiteral("队列第 ") + QString::number(index + 1) +
                                  QStringLiteral(" 项"));
    button(QStringLiteral("arrow.up"))->setEnabled(index > 0);
    button(QStringLiteral("arrow.down"))->setEnabled(index < count - 1);
}

// Refreshes the row from a newer state of its plate. m_plateID stays as it was, so the plate
// passed in must be the one the row was made for.
void QueueRow::setPlate(const Plate& plate) {
    m_copies = plate.copies;
    m_name->setText(plate.filename());
    m_name->setToolTip(QFileInfo(plate.source.toLocalFile()).fileName());
    m_details->setText(details(plate, locale()));
    // copiesText() reads m_copies, which therefore has to be set first.
    m_copiesLabel->setText(copiesText());
    // The buttons keep the count between 1 and 99: minus is off at 1, plus is off at 99.
    button(QStringLiteral("minus"))->setEnabled(plate.copies >= 2);
    button(QStringLiteral("plus"))->setEnabled(plate.copies <= 98);
    // A change of copies leaves the source alone and so keeps the picture already shown.
    if (plate.sourceID() != m_previewSource)
        showPreview(plate);
}

void QueueRow::showPreview(const Plate& plate) {
    m_previewSource = plate.sourceID();
    // The decode may end inside the call below and announce itself at once;
    // the row must already be listening for it then.
    m_previewPending = true;
    QPixmap image;
    // The image goes in by reference, so what preview() writes to it is there when
    // showPreviewState() runs. If the decode ended inside the call, the row is drawn twice from
    // the same cached answer.
    showPreviewState(m_previews.preview(plate, previewTile - 2 * previewInset, devicePixelRatioF(), &image),
                     image);
}

// Both flags follow from the state, so any answer but Pending also stops the row from reacting to
// later decoded() signals.
void QueueRow::showPreviewState(QueuePreviews::State state, const QPixmap& image) {
    m_previewShown = state == QueuePreviews::State::Ready;
    m_previewPending = state == QueuePreviews::State::Pending;
    if (m_previewShown)
        m_preview->setPixmap(image);
    else if (m_previewPending)
        m_preview->clear(); // the bare tile until the picture comes, not the no-picture symbol
    else
        m_preview->setPixmap(
            Icons::pixmap(QStringLiteral("square.stack.3d.up"), 19, Palette::accent(), devicePixelRatioF()));
}

// Every row hears of every decode and picks out its own source, so one decode serves all rows that
// wait for it. After a failed decode cached() answers Missing, and the symbol replaces the bare
// tile.
void QueueRow::previewDecoded(const QString& source) {
    if (!m_previewPending || source != m_previewSource)
        return;
    QPixmap image;
    showPreviewState(m_previews.cached(source, &image), image);
}

void QueueRow::setTimeline(const PrintTimeline& timeline) {
    if (m_marker->timeline() == timeline)
        return;
    m_marker->setTimeline(timeline);
}

void QueueRow::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

QString QueueRow::positionText() const {
    return m_position->text();
}

QString QueueRow::nameText() const {
    return m_name->text();
}

QString QueueRow::detailsText() const {
    return m_details->text();
}

QString QueueRow::copiesText() const {
    return QString::number(m_copies) + QStringLiteral(" 次");
}

void QueueRow::paintEvent(QPaintEvent*) {
    if (m_hovered)
        QPainter(this).fillRect(rect(), Palette::tint());
}

// Only a left press on the content arms a drag; one on the marker below it, or with another
// button, disarms it.
void QueueRow::mousePressEvent(QMouseEvent* event) {
    m_pressed =
        event->button() == Qt::LeftButton && m_content->geometry().contains(event->position().toPoint());
    m_pressAt = event->position().toPoint();
    event->accept();
}

void QueueRow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // Horizontal and vertical travel add up: with a start distance of 10, a move by 6 and 3 still
    // waits, while 6 and 4 starts the drag.
    if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Disarmed first, because the drag runs its own event loop and one press may start only one
    // drag.
    m_pressed = false;
    startDrag();
}

// The caller takes over the returned object; startDrag() passes it on to the QDrag.
QMimeData* QueueRow::dragPayload() const {
    auto* mime = new QMimeData;
    QueueDrag{m_host.queue().dragSession(), m_plateID}.store(*mime);
    return mime;
}

void QueueRow::startDrag() {
    auto* drag = new QDrag(this);
    drag->setMimeData(dragPayload());
    drag->setPixmap(m_content->grab());
    // m_pressAt is in row coordinates, which match those of the grabbed picture because the
    // content sits at the row's top left corner.
    drag->setHotSpot(m_pressAt);
    // exec() returns only when the drag is over, and the drop may have changed the queue and
    // deleted this row by then.
    QPointer<QueueRow> self(this);
    drag->exec(Qt::MoveAction);
    // However the drag ended, no row stays highlighted for it.
    if (self)
        self->m_host.queue().setHoveredPlate(std::nullopt);
}

bool QueueRow::takes(const QObject* source, const QMimeData& mime, const QUuid& session) {
    // Any program can offer our type: only a row dragged from a widget of
    // this process, with a payload of this window, is taken.
    if (!qobject_cast<const QWidget*>(source))
        return false;
    const std::optional<QueueDrag> drag = QueueDrag::from(mime);
    return drag && drag->session == session;
}

// The highlight is kept in the queue as a single plate ID, so marking this row takes the mark from
// any other.
bool QueueRow::enterDrag(const QObject* source, const QMimeData& mime) {
    if (!takes(source, mime, m_host.queue().dragSession()))
        return false;
    m_host.queue().setHoveredPlate(m_plateID);
    return true;
}

void QueueRow::leaveDrag() {
    PrintQueue& queue = m_host.queue();
    // Another row may have taken the highlight already.
    if (queue.hoveredPlate() == m_plateID)
        queue.setHoveredPlate(std::nullopt);
}

// The highlight is cleared before the check because no leave event follows a drop, not even a
// refused one.
bool QueueRow::dropDrag(const QObject* source, const QMimeData& mime) {
    leaveDrag();
    if (!takes(source, mime, m_host.queue().dragSession()))
        return false;
    // A copy, so the ID stays valid if the move leads to this row being deleted.
    const QString target = m_plateID;
    // The payload can be dereferenced unchecked: takes() has just read the same data successfully.
    return m_host.queue().dropRow({*QueueDrag::from(mime)}, target);
}

void QueueRow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && enterDrag(event->source(), *event->mimeData())) {
        // Reports a move whatever action was proposed. acceptProposedAction() would put the
        // proposed one back, hence the plain accept().
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Repeats the check for each move but leaves the highlight alone, which was set on entering.
void QueueRow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && takes(event->source(), *event->mimeData(), m_host.queue().dragSession())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void QueueRow::dragLeaveEvent(QDragLeaveEvent* event) {
    leaveDrag();
    event->accept();
}

void QueueRow::dropEvent(QDropEvent* event) {
    if (event->mimeData() && dropDrag(event->source(), *event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

#include "moc_queuerow.cpp"
