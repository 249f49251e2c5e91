#pragma once

#include "composer/plate.h"
#include "look/printtimeline.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QPoint>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <functional>

class FinishMarker;
class IconButton;
class QLabel;
class QMimeData;
class QueueHost;

// Plate previews decoded once per plate source, off the main thread, and
// kept for the page's life. Only rows that are made ask, so a long queue
// decodes only what has been shown. (Named apart from the slice library's
// own cache: both end up in one program.)
class QueuePreviews : public QObject {
    Q_OBJECT
public:
    enum class State { Missing, Pending, Ready };

    // Decodes preview bytes into a picture fitted into `pixels` square; a
    // null image when the bytes are no picture.
    using Decoder = std::function<QFuture<QImage>(const QByteArray& bytes, int pixels)>;

    explicit QueuePreviews(QObject* parent = nullptr);
    ~QueuePreviews() override;

    // Replaces the decoding on the previews' own threads (tests).
    void setDecoder(Decoder decoder) { m_decoder = std::move(decoder); }

    // The plate's preview fitted into `side` pixels square: Ready with
    // `pixmap` set, Pending while it is decoded (`decoded` follows with the
    // plate's source), Missing when the plate has none or its data is not
    // an image.
    State preview(const Plate& plate, int side, qreal devicePixelRatio, QPixmap* pixmap = nullptr);
    // What is known of the preview of a plate source, without asking for it.
    State cached(const QString& source, QPixmap* pixmap = nullptr) const;
    int decodes() const { return m_decodes; }
    int pending() const { return static_cast<int>(m_pending.size()); }

Q_SIGNALS:
    void decoded(const QString& source);

private:
    QThreadPool m_pool;
    Decoder m_decoder;
    QHash<QString, QPixmap> m_pixmaps; // a null pixmap: the data is no image
    QSet<QString> m_pending;
    int m_decodes = 0;
};

// One queued plate: position, preview, name and details, copies, the row
// buttons and the finish times of its copies. A row keeps the identity of
// its plate only: its buttons find the plate's current place when pressed.
// The row content can be dragged onto another row; the whole row takes
// drops of a queue row of this window.
class QueueRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 65;

    QueueRow(QueueHost& host, QueuePreviews& previews, const Plate& plate, const PrintTimeline& timeline,
             QWidget* parent = nullptr);

    const QString& plateID() const { return m_plateID; }
    // The row's place (from 0) among `count` rows.
    void setPlace(int index, int count);
    void setPlate(const Plate& plate);
    void setTimeline(const PrintTimeline& timeline);
    void setHovered(bool hovered);
    bool hovered() const { return m_hovered; }

    QString positionText() const;
    QString nameText() const;
    QString detailsText() const;
    QString copiesText() const;
    bool showsPreviewImage() const { return m_previewShown; }
    // Whether the preview is still being decoded; the tile stays empty.
    bool awaitsPreview() const { return m_previewPending; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* tile() const { return m_preview; }
    IconButton* button(const QString& symbol) const;
    // The row's buttons in Tab order: minus, plus, duplicate, up, down, remove.
    const QList<IconButton*>& buttons() const { return m_buttons; }
    FinishMarker* marker() const { return m_marker; }

    // Whether a drop carries a queue row of the window with `session`:
    // dragged from a widget of this process, with a payload that decodes.
    static bool takes(const QObject* source, const QMimeData& mime, const QUuid& session);

    // What the drag events do, given the drag's source and payload: a
    // taken drag over the row highlights it; leaving clears the highlight
    // when it is still this row's; a drop moves the dragged row here.
    bool enterDrag(const QObject* source, const QMimeData& mime);
    void leaveDrag();
    bool dropDrag(const QObject* source, const QMimeData& mime);
    // The row content as a drag of this row (what pressing and moving on
    // the row offers).
    QMimeData* dragPayload() const;

    static QString positionText(int index);
    static QString timeText(qint64 seconds);
    static QString details(const Plate& plate, const QLocale& locale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int currentIndex() const;
    void startDrag();
    void showPreview(const Plate& plate);
    void showPreviewState(QueuePreviews::State state, const QPixmap& image);
    void previewDecoded(const QString& source);

    QueueHost& m_host;
    QueuePreviews& m_previews;
    QString m_plateID;
    QString m_previewSource;
    int m_copies = 1;
    bool m_hovered = false;
    bool m_previewShown = false;
    bool m_previewPending = false;
    QPoint m_pressAt;
    bool m_pressed = false;

    QWidget* m_content = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_details = nullptr;
    QLabel* m_copiesLabel = nullptr;
    QList<IconButton*> m_buttons;
    FinishMarker* m_marker = nullptr;
};
