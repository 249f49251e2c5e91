#pragma once

#include "look/printtimeline.h"
#include "queue/views/queuerow.h"

#include <QWidget>

#include <vector>

class Card;
class ElidedLabel;
class QAbstractButton;
class QFileDialog;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QueueBanner;
class QuietButton;
class SwapSettingsCard;
class QueueHost;

// The print queue page: the banner, the queue column beside the swap
// settings, and a slot at the foot for the export bar.
//
// The list follows the queue's row signals and touches only the rows they
// name. A row's widgets are made only when its place comes near the visible
// part of the list, the visible ones first, for a slice of time per
// event-loop turn; until then a light stand-in of about its height holds the
// place. Previews are decoded off the main thread. The estimate of the whole queue is
// computed once per change and handed to the rows that exist.
class QueuePage : public QWidget {
    Q_OBJECT
public:
    explicit QueuePage(QueueHost& host, QWidget* parent = nullptr);
    ~QueuePage() override;

    QueueBanner* banner() const { return m_banner; }
    SwapSettingsCard* settings() const { return m_settings; }
    QuietButton* addButton() const { return m_addButton; }
    QuietButton* clearButton() const { return m_clearButton; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // The line under the title while saved rows could not be read for the
    // moment: which, and why. Hidden while every row is read.
    QWidget* unreadBox() const { return m_unreadBox; }
    ElidedLabel* unreadLine() const { return m_unreadLine; }
    QLabel* unreadReason() const { return m_unreadReason; }
    // "重新读取": reads again at once what could not be read.
    QuietButton* readAgainButton() const { return m_readAgain; }
    QAbstractButton* addTile() const { return m_addTile; }
    QAbstractButton* emptyArea() const { return m_emptyArea; }
    QuietButton* libraryButton() const { return m_libraryButton; }
    QScrollArea* list() const { return m_scroll; }
    // Whether the empty drop area shows instead of the list.
    bool showsEmptyArea() const;

    // The export bar goes here.
    void setFootBar(QWidget* bar);
    QWidget* footBar() const { return m_footBar; }

    // The row made for the queue's row `index`, or null while it is not made.
    QueueRow* row(int index) const;
    // Makes the row now (tests and scrolling to a row).
    QueueRow* ensureRow(int index);
    int madeRows() const;
    QueuePreviews& previews() { return m_previews; }
    int previewDecodes() const { return m_previews.decodes(); }
    int previewsPending() const { return m_previews.pending(); }
    // Whether every row that shows in the list's visible part is made.
    bool visibleRowsMade() const;
    // How many times the estimate was computed for the rows.
    int timelineComputations() const { return m_timelineComputations; }

    // The open panel for 3MF files; its choice is imported into the queue.
    QFileDialog* selectFiles();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class RowSlot;

    QWidget* makeHeader(QWidget* parent);
    QWidget* makeUnreadBox(QWidget* parent);
    void refreshUnread();
    QWidget* makeList(QWidget* parent);
    QWidget* makeEmptyArea(QWidget* parent);

    void chainRow(int index);
    bool moveButtonFocus(QWidget* button, int key);
    void insertSlots(int first, int last);
    void removeSlots(int first, int last);
    void moveSlots(int first, int last, int destination);
    void updateSlots(int first, int last);
    void resetSlots();
    void renumber();
    void refreshState();
    void refreshHover();
    void scheduleTimeline();
    void applyTimeline();
    void scheduleFill();
    void fill();

    QueueHost& m_host;
    QueuePreviews m_previews;
    PrintTimeline m_timeline;
    int m_timelineComputations = 0;
    bool m_timelinePending = false;
    bool m_fillPending = false;

    QueueBanner* m_banner = nullptr;
    SwapSettingsCard* m_settings = nullptr;
    QuietButton* m_addButton = nullptr;
    QuietButton* m_clearButton = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_unreadBox = nullptr;
    ElidedLabel* m_unreadLine = nullptr;
    QuietButton* m_readAgain = nullptr;
    QScrollArea* m_unreadReasons = nullptr;
    QLabel* m_unreadReason = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QAbstractButton* m_addTile = nullptr;
    QScrollArea* m_emptyScroll = nullptr;
    QWidget* m_emptyPanel = nullptr;
    QAbstractButton* m_emptyArea = nullptr;
    QuietButton* m_libraryButton = nullptr;
    QVBoxLayout* m_footLayout = nullptr;
    QWidget* m_footBar = nullptr;
    std::vector<RowSlot*> m_slots;
};
