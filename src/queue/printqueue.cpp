/*
 * Holds the queued plates as a Qt list model and keeps queue.json in step with them. An edit first
 * asks refused(), then changes m_plates between the model's begin and end calls and emits its
 * signals. Those start a zero timer, whose check compares draft() with the last one seen and hands
 * a changed draft to the writer's thread. Rows that could not be read stay with DraftRestore and
 * are merged back in by draft(), so saving does not lose them. Library loads continue on this
 * object's thread and keep the host busy until they end.
 */
#include "queue/printqueue.h"

#include "composer/durable.h"
#include "composer/failure.h"
#include "composer/json.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "data/slicecatalog.h"
#include "data/slicecatalogstore.h"
#include "queue/queuehost.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_set>
#include <utility>

namespace {

// The library slice a queued plate came from: the name of the folder its
// stored copy lies in.
std::optional<QUuid> sliceOf(const Plate& plate) {
    // For ".../Files/<uuid>/part.3mf" the folder name is the uuid. Any folder name that is not one
    // gives none, and draft() then writes no row for the plate.
    const QString folder = QFileInfo(plate.source.toLocalFile()).dir().dirName();
    return Json::parseUuid(folder);
}

} // namespace

// The state of one import, shared by the continuations that load its slices one after another.
struct PrintQueue::ImportRun {
    CatalogImport result;
    // Index into matchedIDs of the slice being loaded; it moves on only after that slice's plates
    // went to the queue.
    qsizetype next = 0;
};

// The restore works on the queue through its RestoreTarget side, which is where rowID, placeRow,
// emptyQueue and restoreEnded come in.
PrintQueue::PrintQueue(QueueHost& host, QObject* parent)
    : QAbstractListModel(parent)
    , m_host(host)
    , m_draftPath(host.liveFolder() + QStringLiteral("/queue.json"))
    , m_restore(std::make_unique<DraftRestore>(static_cast<RestoreTarget&>(*this), previewBudget)) {
    // The starting point for comparisons: a check that finds the same draft writes nothing.
    m_seenDraft = draft();
    m_draftTimer.setSingleShot(true);
    // Zero fires once control is back in the event loop, so an edit that emits several signals is
    // looked at once, when it is complete.
    m_draftTimer.setInterval(0);
    connect(&m_draftTimer, &QTimer::timeout, this, &PrintQueue::checkDraft);
    // These five signals cover everything draft() takes from the queue itself. A new field in the
    // draft needs its signal here, or a change to it alone would not be saved.
    for (auto signal : {&PrintQueue::platesChanged, &PrintQueue::optionsChanged, &PrintQueue::planIDChanged,
                        &PrintQueue::batchIndexChanged, &PrintQueue::queuePrinterChanged})
        connect(this, signal, this, &PrintQueue::scheduleDraftCheck);
}

PrintQueue::~PrintQueue() {
    // An edit of this very turn would be looked at on the next, which never
    // comes: it is written now. The window around the queue is gone by now,
    // so nothing is said; the writer, destroyed first, lets the write land.
    if (!m_draftTimer.isActive() || !m_draftReady || restoring())
        return;
    // The timer also runs for changes that leave the draft alike, such as a new display name;
    // those need no write.
    QueueDraft current = draft();
    if (current == m_seenDraft)
        return;
    // An exception that left the destructor would end the program.
    try {
        writeDraft(current);
    } catch (...) {
    }
}

// The list is flat: a valid parent is a row, and rows have no children.
int PrintQueue::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_plates.size());
}

QVariant PrintQueue::data(const QModelIndex& index, int role) const {
    // Turns away indexes of another model, out of range or with a parent, so the row below can be
    // used unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Plate& plate = m_plates[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case FilenameRole:
        return plate.filename();
    case IdRole:
        return plate.id();
    case SourceIDRole:
        return plate.sourceID();
    case NumberRole:
        return plate.number;
    case CopiesRole:
        return plate.copies;
    case SecondsRole:
        return plate.seconds;
    case GramsRole:
        return plate.grams;
    case PreviewRole:
        // A plate without a picture, perhaps dropped for the budget, gives an invalid value.
        return plate.preview ? QVariant(*plate.preview) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> PrintQueue::roleNames() const {
    // Starts from the base names so that the standard roles, the display role among them, stay
    // reachable by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "plateID");
    names.insert(SourceIDRole, "sourceID");
    names.insert(NumberRole, "number");
    names.insert(CopiesRole, "copies");
    names.insert(SecondsRole, "seconds");
    names.insert(GramsRole, "grams");
    names.insert(PreviewRole, "preview");
    names.insert(FilenameRole, "filename");
    return names;
}

// Counts prints, not rows: two rows with 2 and 3 copies give 5. The sum is kept in 64 bits and
// narrowed at the end.
int PrintQueue::totalPlates() const {
    qint64 total = 0;
    for (const Plate& plate : m_plates)
        total += plate.copies;
    return static_cast<int>(total);
}

double PrintQueue::totalGrams() const {
    double total = 0;
    for (const Plate& plate : m_plates)
        total += plate.grams * plate.copies;
    return total;
}

// Counts rows, not prints: a row of this slice with 5 copies adds 1. A slice with no entry in
// m_libraryPlateIDs counts as not queued.
int PrintQueue::queuedCount(const QUuid& slice) const {
    auto found = m_libraryPlateIDs.find(slice);
    if (found == m_libraryPlateIDs.end())
        return 0;
    int count = 0;
    for (const Plate& plate : m_plates) {
        if (found->second.count(plate.sourceID()))
            ++count;
    }
    return count;
}

PrintTimeline PrintQueue::queueTiming() const {
    // The pause between plates is the wait from the options plus the change time of the linked
    // plan's machine: 30 and 60 seconds give 90. A missing wait counts as 0, and a plan no longer
    // in the book or without a machine adds nothing.
    qint64 gap = m_options.waitSeconds.value_or(0);
    if (m_planID) {
        for (const ProductionPlan& plan : m_host.production().book().plans) {
            if (plan.id == *m_planID) {
                if (plan.machine)
                    gap += plan.machine->changeSeconds;
                break;
            }
        }
    }
    QList<PrintTimeline::Item> items;
    for (const Plate& plate : m_plates)
        items.append({plate.id(), plate.seconds, plate.copies});
    QList<PrintTimeline::Batch> batches;
    const int total = totalPlates();
    // An empty queue passes no batch instead of one with zero plates.
    if (total > 0)
        batches.append({total, 1});
    return PrintTimeline(items, gap, m_options.finalSwap, batches);
}

bool PrintQueue::restoring() const {
    return m_restore->restoring();
}

bool PrintQueue::draftHeld() const {
    return m_restore->held();
}

QString PrintQueue::heldReason() const {
    return m_restore->heldReason();
}

const std::vector<UnreadRow>& PrintQueue::unreadRows() const {
    return m_restore->unreadRows();
}

QFuture<void> PrintQueue::restoreDraft() {
    return m_restore->restore();
}

void PrintQueue::readUnreadAgain() {
    m_restore->readAgain();
}

void PrintQueue::setPageShown(bool shown) {
    m_restore->setShown(shown);
}

// Merges the plates shown with the rows not read yet, each behind the plate it names in "after".
// With plates A and B and an unread row after A, the draft reads A, unread, B. Saving just the
// plates shown would delete the unread rows from the file.
QueueDraft PrintQueue::draft() const {
    const std::vector<UnreadRow>& unread = m_restore->unreadRows();
    std::vector<QueueDraft::Row> rows;
    rows.reserve(m_plates.size() + unread.size());
    // Marks the unread rows already written, so that none goes in twice if an id turns up again.
    std::vector<bool> placed(unread.size(), false);
    const auto unreadAfter = [&](const std::optional<QString>& id) {
        for (std::size_t index = 0; index < unread.size(); ++index) {
            if (!placed[index] && unread[index].after == id) {
                rows.push_back(unread[index].row);
                placed[index] = true;
            }
        }
    };
    // Rows that name no plate before them stood at the top of the queue.
    unreadAfter(std::nullopt);
    for (const Plate& plate : m_plates) {
        // A plate from outside the library leaves no row, but unread rows that name it are still
        // placed at this point.
        if (const std::optional<QUuid> slice = sliceOf(plate))
            rows.emplace_back(*slice, plate.number, plate.copies);
        if (!unread.empty())
            unreadAfter(plate.id());
    }
    // A row whose place went unnoticed is still kept, at the end.
    for (std::size_t index = 0; index < unread.size(); ++index) {
        if (!placed[index])
            rows.push_back(unread[index].row);
    }
    return QueueDraft(std::move(rows), m_options, m_queuePrinter, m_planID, m_batchIndex);
}

// Rows and prints are counted apart: unread rows with 1 and 3 copies give 2 unreadRows and 4
// unreadPlates. The plates shown are not part of the unread counts.
PrintQueue::Holding PrintQueue::holding() const {
    Holding holding;
    holding.rows = rowCount();
    holding.plates = totalPlates();
    for (const UnreadRow& unread : unreadRows()) {
        ++holding.unreadRows;
        holding.unreadPlates += unread.row.copies;
    }
    holding.unreadDraft = m_restore->held();
    return holding;
}

namespace {

// "2 个盘（共 4 次）": rows and their prints, as the queue's rows count them.
QString countText(int rows, int plates) {
    return QStringLiteral("%1 个盘（共 %2 次）").arg(rows).arg(plates);
}

const QString draftUnreadText = QStringLiteral("保存的队列 queue.json 未能读取");

} // namespace

UserText::NamedText PrintQueue::unreadNotice() const {
    const Holding held = holding();
    if (!held.partlyUnread())
        return {};
    UserText::NamedText notice;
    if (held.unreadDraft)
        notice.text = draftUnreadText + QStringLiteral("，读取之前队列不接受改动。");
    if (held.unreadRows == 0)
        return notice;
    if (!notice.text.isEmpty())
        notice.text += QLatin1Char(' ');
    // Short enough to leave the list room at the smallest window.
    const QString lead = QStringLiteral("%1 个盘共 %2 次暂时未能读取，读取后放回原位：")
                             .arg(held.unreadRows)
                             .arg(held.unreadPlates);
    // The list, plate numbers and all, gives way on a narrow window as one
    // piece: however many slices and plates, the line asks for the width
    // of its lead alone.
    const QString list = UnreadRows::slices(unreadRows()).text;
    notice.text += lead;
    // Start and length of the list within the text. It must be noted before the list is appended,
    // while the text's size is still the position where the list begins.
    notice.names.append({notice.text.size(), list.size()});
    notice.text += list;
    return notice;
}

// The reason for the held file comes first, and a reason shared by several rows is given once.
QString PrintQueue::unreadReasons() const {
    QStringList reasons;
    if (m_restore->held())
        reasons << m_restore->heldReason();
    for (const QString& reason : UnreadRows::reasons(unreadRows())) {
        if (!reasons.contains(reason))
            reasons << reason;
    }
    return reasons.join(QLatin1Char(' '));
}

QString PrintQueue::unreadSentence() const {
    const Holding held = holding();
    QStringList sentences;
    if (held.unreadDraft)
        sentences << draftUnreadText + QStringLiteral("。");
    if (held.unreadRows > 0)
        sentences << countText(held.unreadRows, held.unreadPlates) + QStringLiteral("暂时未能读取：") +
                         UnreadRows::slices(unreadRows()).text + QStringLiteral("。");
    // Joined with nothing between, since each sentence brings its own full stop.
    return sentences.join(QString());
}

QString PrintQueue::totalsNote() const {
    const Holding held = holding();
    // A held draft is named without numbers and takes precedence over the count of unread rows.
    if (held.unreadDraft)
        return QStringLiteral("合计不含保存的队列中暂时未能读取的盘。");
    if (held.unreadRows > 0)
        return QStringLiteral("合计不含暂时未能读取的 ") + countText(held.unreadRows, held.unreadPlates) +
               QStringLiteral("。");
    return QString();
}

QString PrintQueue::draftPath() const {
    return m_draftPath;
}

// With no question handler set, the answer is no at once, so a caller goes on only when someone
// could agree.
QFuture<bool> PrintQueue::ask(const Query& query) const {
    if (!m_question)
        return QtFuture::makeReadyFuture(false);
    return m_question(query);
}

void PrintQueue::setRereadPause(std::chrono::milliseconds pause) {
    m_restore->setPause(pause);
}

void PrintQueue::setLibrary(std::unique_ptr<QueueLibrary> library) {
    m_library = std::move(library);
}

QueueLibrary& PrintQueue::library() {
    // Made at first use over the host's library, unless setLibrary has put another in its place by
    // then.
    if (!m_library)
        m_library = QueueLibrary::over(m_host.library());
    return *m_library;
}

bool PrintQueue::busy() const {
    return m_host.busy();
}

bool PrintQueue::operatorBusy() const {
    return busy() || m_addingLibraryItem;
}

void PrintQueue::endTask() {
    m_host.setBusy(false);
}

void PrintQueue::fail(const QString& message) {
    m_host.reportError(message);
}

void PrintQueue::withdrawAlert(const QString& message) {
    m_host.withdrawError(message);
}

// Not a plain test: it also shows the reason to the operator. Callers therefore ask it after their
// own checks, so that a call that would change nothing raises no alert.
bool PrintQueue::refused() {
    const QString refusal = m_restore->refusal();
    if (refusal.isEmpty())
        return false;
    fail(refusal);
    return true;
}

// --- Adding plates ------------------------------------------------------------

void PrintQueue::importFiles(const QList<QUrl>& files) {
    if (busy() || refused())
        return;
    // Set before the load starts, so a second import is turned away meanwhile. Each way out must
    // call endTask(): the failure and cancel branches here, and importNext when it stops.
    m_host.setBusy(true, QStringLiteral("正在读取切片…"));
    library()
        .importFiles(files)
        .then(this,
              [this](QFuture<CatalogImport> imported) {
                  // Shared, because the run must outlive this continuation and pass from one load
                  // to the next.
                  auto run = std::make_shared<ImportRun>();
                  try {
                      run->result = imported.result();
                  } catch (...) {
                      fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                      endTask();
                      return;
                  }
                  importNext(run);
              })
        .onCanceled(this, [this] { endTask(); });
}

// Loads one slice, queues its plates and calls itself for the next, so slices enter the queue in
// the order of matchedIDs. A failed load stops the run; slices queued before it stay.
void PrintQueue::importNext(std::shared_ptr<ImportRun> run) {
    // Also the way out for an import that matched nothing: the refused files are named and the
    // task ends.
    if (run->next >= run->result.matchedIDs.size()) {
        if (!run->result.rejected.isEmpty())
            fail(run->result.rejected.join(QLatin1Char('\n')));
        endTask();
        return;
    }
    const QUuid slice = run->result.matchedIDs.at(run->next);
    library()
        .loadPlates(slice)
        .then(this,
              [this, run, slice](QFuture<std::vector<Plate>> loaded) {
                  std::vector<Plate> plates;
                  try {
                      // Rethrows here whatever made the load fail.
                      plates = loaded.result();
                  } catch (...) {
                      // The files the import refused are still named, after
                      // the reason the queue stopped.
                      QStringList lines{
                          Failure::text(std::current_exception(), QStringLiteral("操作失败。"))};
                      lines += run->result.rejected;
                      fail(lines.join(QLatin1Char('\n')));
                      endTask();
                      return;
                  }
                  // Its rows not read yet take their places first: the add
                  // then finds them queued, and queues them once.
                  m_restore->takeBackRows(slice, plates);
                  // Recorded before the rows are added, so that whoever hears platesChanged
                  // already gets the right queuedCount.
                  uniteLibraryPlateIDs(slice, plates);
                  appendToQueue(plates);
                  ++run->next;
                  importNext(run);
              })
        .onCanceled(this, [this] { endTask(); });
}

void PrintQueue::addLibrarySlice(const SavedSlice& slice) {
    if (busy() || m_addingLibraryItem || refused())
        return;
    // Copied, because the slice is a reference that need not last until the load has ended.
    const QUuid id = slice.id;
    setAddingLibraryItem(id);
    m_host.setBusy(true, QStringLiteral("正在加入待选…"));
    library()
        .loadPlates(id)
        .then(this,
              [this, id](QFuture<std::vector<Plate>> loaded) {
                  std::vector<Plate> plates;
                  try {
                      plates = loaded.result();
                  } catch (...) {
                      fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
                      // Cleared on each way out; left set, it would block further library adds
                      // through the check at the top.
                      setAddingLibraryItem(std::nullopt);
                      endTask();
                      return;
                  }
                  m_restore->takeBackRows(id, plates);
                  uniteLibraryPlateIDs(id, plates);
                  appendToQueue(plates);
                  setAddingLibraryItem(std::nullopt);
                  endTask();
              })
        .onCanceled(this, [this] {
            setAddingLibraryItem(std::nullopt);
            endTask();
        });
}

// Adds only plates whose sourceID is not queued yet, and each of them once: with A queued, adding
// A, B and B appends one B. The existing row of A keeps its copies.
void PrintQueue::appendToQueue(const std::vector<Plate>& plates) {
    std::set<QString> queued;
    for (const Plate& plate : m_plates)
        queued.insert(plate.sourceID());
    std::vector<Plate> kept;
    for (const Plate& plate : plates) {
        // insert() reports true only for an id that is new, which checks against the queue and
        // against the plates just kept in one step.
        if (queued.insert(plate.sourceID()).second)
            kept.push_back(plate);
    }
    // Emptiness is asked first: when all plates are queued already, nothing would change and no
    // refusal need be shown.
    if (kept.empty() || refused())
        return;
    keepPreviewsWithinBudget(kept, m_plates);
    const int first = rowCount();
    // The model wants the last row inclusive: 2 plates added to 3 rows are rows 3 to 4.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(kept.size()) - 1);
    for (Plate& plate : kept)
        m_plates.push_back(std::move(plate));
    endInsertRows();
    Q_EMIT platesChanged();
    // An export made earlier no longer matches the queue, so the host drops it; the edits of rows
    // below do the same.
    forgetLatestExport();
    detachPlan();
    noteEdit(true);
}

// --- Editing --------------------------------------------------------------------

void PrintQueue::setCopies(const QString& plateID, int change) {
    auto found = std::find_if(m_plates.begin(), m_plates.end(),
                              [&](const Plate& plate) { return plate.id() == plateID; });
    if (found == m_plates.end() || refused())
        return;
    // Other copies no longer match the planned batch, so the link goes. This happens even when the
    // limits below leave the number as it was.
    detachPlan();
    // Kept from 1 to 99: 98 plus 5 gives 99, and 1 minus 3 gives 1. A row is not removed by
    // counting down. The sum is made in 64 bits so that a large change cannot overflow.
    found->copies = static_cast<int>(std::clamp<qint64>(qint64(found->copies) + change, 1, 99));
    const QModelIndex at = index(static_cast<int>(found - m_plates.begin()));
    Q_EMIT dataChanged(at, at);
    Q_EMIT platesChanged();
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::move(int from, int offset) {
    const int count = rowCount();
    // Added in 64 bits, so an extreme offset fails the range check instead of wrapping round into
    // it.
    const qint64 target = qint64(from) + offset;
    if (from < 0 || from >= count || target < 0 || target >= count || offset == 0 || refused())
        return;
    const int to = static_cast<int>(target);
    // The model names the place before which the row lands.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    Plate plate = std::move(m_plates[static_cast<std::size_t>(from)]);
    m_plates.erase(m_plates.begin() + from);
    // Once the row is taken out, "to" is its final index in both directions. Moving row 1 by 2
    // names place 4 to the model, yet inserts at 3, since the rows behind it have moved up by one.
    m_plates.insert(m_plates.begin() + to, std::move(plate));
    endMoveRows();
    Q_EMIT platesChanged();
    forgetLatestExport();
    // A new order keeps the plan link, so this edit is noted as one that does not detach, as
    // setOptions does.
    noteEdit(false);
}

// Uses only the first item dragged. True means the drop was accepted, which includes a plate
// dropped on itself, where nothing is changed.
bool PrintQueue::dropRow(const QList<QueueDrag>& items, const QString& onto) {
    if (busy() || items.isEmpty())
        return false;
    const QueueDrag& item = items.first();
    // A drag that carries another session's value did not start from this queue's present session
    // and is turned away.
    if (item.session != m_dragSession)
        return false;
    const auto indexOf = [this](const QString& id) -> int {
        for (std::size_t row = 0; row < m_plates.size(); ++row) {
            if (m_plates[row].id() == id)
                return static_cast<int>(row);
        }
        return -1;
    };
    const int source = indexOf(item.plateID);
    const int target = indexOf(onto);
    if (source < 0 || target < 0)
        return false;
    if (source == target)
        return true;
    if (refused())
        return false;
    // The plate takes the index of the row it was dropped on: row 3 dropped on row 1 moves by -2,
    // and the former row 1 slides down.
    move(source, target - source);
    return true;
}

void PrintQueue::duplicatePlate(int at) {
    if (at < 0 || at >= rowCount() || refused())
        return;
    Plate copy = m_plates[static_cast<std::size_t>(at)];
    // Gives the new row a queue identity of its own. Everything else is copied from the original,
    // except that the copy starts with a single print.
    copy.queueID = QUuid::createUuid();
    copy.copies = 1;
    beginInsertRows(QModelIndex(), at + 1, at + 1);
    m_plates.insert(m_plates.begin() + at + 1, std::move(copy));
    endInsertRows();
    Q_EMIT platesChanged();
    detachPlan();
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::removePlate(const Plate& plate) {
    if (refused())
        return;
    detachPlan();
    // Copied before anything is erased, because the plate passed in may be an element of m_plates
    // itself.
    const QString id = plate.id();
    bool removed = false;
    // From the end backwards, so that erasing a row does not shift those still to be looked at.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (m_plates[static_cast<std::size_t>(row)].id() != id)
            continue;
        removeRow(row);
        removed = true;
    }
    if (removed)
        Q_EMIT platesChanged();
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::clearQueue() {
    if (refused())
        return;
    detachPlan();
    // Without this, draft() would go on writing the unread rows and they would come back with the
    // next restore.
    m_restore->dropUnread();
    if (!m_plates.empty()) {
        beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
        m_plates.clear();
        endRemoveRows();
        Q_EMIT platesChanged();
    }
    // With no rows left, no slice counts as queued; listeners are told only if there was something
    // to forget.
    if (!m_libraryPlateIDs.empty()) {
        m_libraryPlateIDs.clear();
        Q_EMIT libraryPlateIDsChanged();
    }
    forgetLatestExport();
    noteEdit(true);
}

void PrintQueue::detachPlan() {
    if (refused())
        return;
    // The printer goes together with the plan and the batch number, since all three describe one
    // link.
    setLink(std::nullopt, std::nullopt, std::nullopt);
    noteEdit(true);
}

// Changes only the name shown. The draft stores slice, number and copies, so the check that
// platesChanged starts finds nothing to save, and neither the plan link nor the latest export is
// touched.
void PrintQueue::renameQueuedSlice(const QUuid& slice, const QString& name) {
    auto found = m_libraryPlateIDs.find(slice);
    if (found == m_libraryPlateIDs.end())
        return;
    bool changed = false;
    for (std::size_t row = 0; row < m_plates.size(); ++row) {
        Plate& plate = m_plates[row];
        if (!found->second.count(plate.sourceID()))
            continue;
        plate.displayName = name;
        changed = true;
        const QModelIndex at = index(static_cast<int>(row));
        Q_EMIT dataChanged(at, at);
    }
    if (changed)
        Q_EMIT platesChanged();
}

// True means the options asked for are now in force, also when they were before; false means only
// that the change was refused.
bool PrintQueue::setOptions(const SwapOptions& options) {
    if (m_options == options)
        return true;
    if (refused())
        return false;
    assignOptions(options);
    noteEdit(false);
    return true;
}

void PrintQueue::setHoveredPlate(const std::optional<QString>& plate) {
    if (m_hoveredPlate == plate)
        return;
    m_hoveredPlate = plate;
    Q_EMIT hoveredPlateChanged();
}

// --- State ----------------------------------------------------------------------

void PrintQueue::keepPreviewsWithinBudget(std::vector<Plate>& incoming,
                                          const std::vector<Plate>& kept) const {
    // Rows of one plate share their picture's bytes: each is counted once.
    std::unordered_set<const char*> counted;
    qint64 bytes = 0;
    const auto count = [&](const Plate& plate) {
        // The address of the bytes identifies a picture, as copies of a QByteArray share their
        // data until one is changed. Two rows with the same picture thus cost its size once.
        if (plate.preview && !plate.preview->isEmpty() && counted.insert(plate.preview->constData()).second)
            bytes += plate.preview->size();
    };
    for (const Plate& plate : kept)
        count(plate);
    for (Plate& plate : incoming) {
        // A picture already counted costs nothing more, so it stays even when the budget is used
        // up.
        if (!plate.preview || plate.preview->isEmpty() || counted.count(plate.preview->constData()))
            continue;
        // Only the picture goes; the row stays. The loop carries on, so a smaller one may still
        // fit: with a budget of 100 and 90 used, a picture of 20 is dropped and a later one of 8
        // is kept.
        if (bytes + plate.preview->size() > previewBudget)
            plate.preview.reset();
        else
            count(plate);
    }
}

// The row is not checked here and must lie within the queue.
QString PrintQueue::rowID(int row) const {
    return m_plates[static_cast<std::size_t>(row)].id();
}

// Puts a restored plate at its row. False means that it came with a picture and the budget took it
// away; a plate that had none gives true.
bool PrintQueue::placeRow(int row, const QUuid& slice, Plate plate) {
    const bool picture = plate.preview.has_value();
    // Comes before the insert, which moves the plate away and announces the row.
    uniteLibraryPlateIDs(slice, {plate});
    insertRow(row, std::move(plate));
    return !picture || m_plates[static_cast<std::size_t>(row)].preview.has_value();
}

void PrintQueue::emptyQueue() {
    replaceQueue({}, {});
    setLink(std::nullopt, std::nullopt, std::nullopt);
    assignOptions(SwapOptions());
}

void PrintQueue::unreadChanged() {
    Q_EMIT unreadRowsChanged();
}

void PrintQueue::insertRow(int row, Plate plate) {
    // Put in a list of one so that the budget rule for many plates serves a single one too.
    std::vector<Plate> incoming{std::move(plate)};
    keepPreviewsWithinBudget(incoming, m_plates);
    plate = std::move(incoming.front());
    beginInsertRows(QModelIndex(), row, row);
    m_plates.insert(m_plates.begin() + row, std::move(plate));
    endInsertRows();
    Q_EMIT platesChanged();
}

// Leaves platesChanged to the caller, so that removing several rows is announced once.
void PrintQueue::removeRow(int row) {
    std::optional<QString> before;
    if (row > 0)
        before = m_plates[static_cast<std::size_t>(row - 1)].id();
    // Unread rows name their place by the id of the plate before them, so the restore needs both
    // this id and the one above it. It must be told before the erase, while both can still be
    // read; the top row has none above.
    m_restore->rowRemoved(m_plates[static_cast<std::size_t>(row)].id(), before);
    beginRemoveRows(QModelIndex(), row, row);
    m_plates.erase(m_plates.begin() + row);
    endRemoveRows();
}

void PrintQueue::uniteLibraryPlateIDs(const QUuid& slice, const std::vector<Plate>& plates) {
    const auto [entry, created] = m_libraryPlateIDs.try_emplace(slice);
    const std::size_t before = entry->second.size();
    for (const Plate& plate : plates)
        entry->second.insert(plate.sourceID());
    // A new entry counts as a change even if no plate came with it.
    if (created || entry->second.size() != before)
        Q_EMIT libraryPlateIDsChanged();
}

void PrintQueue::replaceQueue(std::vector<Plate> plates, std::map<QUuid, std::set<QString>> libraryPlateIDs) {
    // The unread rows belonged to the queue being replaced; kept, they would be written into the
    // draft of the new one.
    m_restore->dropUnread();
    // Nothing of the old queue counts against the budget, since its rows are about to go.
    keepPreviewsWithinBudget(plates, {});
    beginResetModel();
    m_plates = std::move(plates);
    endResetModel();
    Q_EMIT platesChanged();
    if (m_libraryPlateIDs != libraryPlateIDs) {
        m_libraryPlateIDs = std::move(libraryPlateIDs);
        Q_EMIT libraryPlateIDsChanged();
    }
}

// Each signal goes out only for a value that changed, and before the later values are set. The
// draft check is not misled by this, as its timer runs after all three are in place.
void PrintQueue::setLink(const std::optional<QString>& printer, const std::optional<QUuid>& planID,
                         const std::optional<int>& batchIndex) {
    if (m_queuePrinter != printer) {
        m_queuePrinter = printer;
        Q_EMIT queuePrinterChanged();
    }
    if (m_planID != planID) {
        m_planID = planID;
        Q_EMIT planIDChanged();
    }
    if (m_batchIndex != batchIndex) {
        m_batchIndex = batchIndex;
        Q_EMIT batchIndexChanged();
    }
}

void PrintQueue::assignOptions(const SwapOptions& options) {
    if (m_options == options)
        return;
    m_options = options;
    Q_EMIT optionsChanged();
}

void PrintQueue::setAddingLibraryItem(const std::optional<QUuid>& slice) {
    if (m_addingLibraryItem == slice)
        return;
    m_addingLibraryItem = slice;
    Q_EMIT addingLibraryItemChanged();
}

void PrintQueue::setPendingPlan(const std::optional<ProductionPlan>& plan) {
    if (m_pendingPlan == plan)
        return;
    m_pendingPlan = plan;
    Q_EMIT pendingPlanChanged();
}

void PrintQueue::setDraftReady(bool ready) {
    if (m_draftReady == ready)
        return;
    m_draftReady = ready;
    Q_EMIT draftReadyChanged();
}

void PrintQueue::forgetLatestExport() {
    m_host.setLatestExport(std::nullopt);
}

// --- Saving -----------------------------------------------------------------------

void PrintQueue::noteEdit(bool detaches) {
    m_restore->noteEdit(detaches);
}

void PrintQueue::scheduleDraftCheck() {
    // A check already waiting will see this change too, so a burst of signals leads to one check.
    if (!m_draftTimer.isActive())
        m_draftTimer.start();
}

void PrintQueue::checkDraft() {
    // A restore sees the queue afresh when it ends (restoreEnded): reading
    // the whole queue after each row it adds would make it quadratic.
    if (restoring())
        return;
    QueueDraft current = draft();
    if (current == m_seenDraft)
        return;
    // Remembered before the save, so that further signals without a real change do not queue the
    // same draft again.
    m_seenDraft = std::move(current);
    m_restore->scheduleReadAgain();
    // Values seen before the restore ended are passed over.
    if (m_draftReady)
        saveDraft(m_seenDraft);
}

void PrintQueue::saveDraft(const QueueDraft& draft) {
    QFuture<DraftWrite> written;
    try {
        // Catches what fails before the write is handed over, such as encoding; failures of the
        // write itself arrive through the future below.
        written = writeDraft(draft);
    } catch (...) {
        fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
        return;
    }
    written.then(this, [this](QFuture<DraftWrite> done) {
        try {
            const DraftWrite outcome = done.result();
            // A skipped write needs no answer here: a newer one has taken its place, and
            // saveDraft's continuation or saveDraftNow deals with that outcome.
            if (outcome == DraftWrite::Written) {
                m_restore->draftWritten();
                Q_EMIT draftSaved();
            } else if (outcome == DraftWrite::Held) {
                // No change is taken while the file is held; should one have
                // slipped through, it is refused as any other.
                refused();
            }
        } catch (...) {
            // The draft stands on the disk, only unconfirmed, as written.
            if (Durable::isUnconfirmed(std::current_exception()))
                m_restore->draftWritten();
            fail(Failure::text(std::current_exception(), QStringLiteral("操作失败。")));
        }
    });
}

QFuture<PrintQueue::DraftWrite> PrintQueue::writeDraft(const QueueDraft& draft) {
    // Encoded here on the calling thread, so the task works on a fixed copy while the queue may go
    // on changing.
    const QByteArray bytes = Json::encodeDocument(draft, QJsonDocument::Compact);
    // A write can stall for long on a busy disk (the file is synced), so it
    // runs on the writer's thread; the main thread only hears the outcome.
    const quint64 number = ++*m_newestWrite;
    // The task holds this counter and the held flag by shared pointer and does not touch the
    // queue, so it can finish while the queue is being destroyed.
    auto newest = m_newestWrite;
    return m_writer.run([path = m_draftPath, bytes, number, newest, held = m_restore->heldFlag()] {
        // Only the newest draft is worth writing: when write 4 gets its turn after number 5 was
        // given out, it stops here and 5 brings the file up to date.
        if (number != newest->load())
            return DraftWrite::Skipped;
        // Where no file is, nothing unseen can be lost; one that cannot be
        // looked at may still be there.
        if (held->load() && !FileHelpers::look(path).missing())
            return DraftWrite::Held;
        // The live data folder exists once the account is prepared; a
        // missing one is a failure to report, never something to create.
        try {
            FileHelpers::writeAtomically(path, bytes);
        } catch (const Durable::Unconfirmed&) {
            // The draft stands on the disk, only unconfirmed: nothing unseen
            // is left to hold.
            held->store(false);
            // Passed on so that the caller still shows the doubt; saveDraft tells this case from a
            // real failure.
            throw;
        } catch (const PlateError& error) {
            SystemError::raiseInStep(error, QStringLiteral("无法保存队列 %1").arg(path));
        }
        // The file now holds this queue, so later writes need not look for an unread draft any
        // more.
        held->store(false);
        return DraftWrite::Written;
    });
}

// Writes on the calling thread and returns when the file is in place. False means that a held
// draft was left untouched; a failed write is thrown instead, so callers must handle both.
bool PrintQueue::saveDraftNow() {
    const QString path = m_draftPath;
    // What the window could not read stays as it was saved; where it has
    // gone since, nothing unseen is left, and the queue shown takes its place.
    if (draftHeld() && !FileHelpers::look(path).missing())
        return false;
    const QByteArray bytes = QJsonDocument(draft().toJson().toObject()).toJson();
    // Any write still queued would land after this one.
    ++*m_newestWrite;
    try {
        FileHelpers::writeAtomically(path, bytes);
    } catch (const Durable::Unconfirmed&) {
        // An unconfirmed write still put the new draft in place, so the hold ends and the restore
        // is told before the doubt is passed on.
        m_restore->heldFlag()->store(false);
        m_restore->draftWritten();
        throw;
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法保存队列 %1").arg(path));
    }
    m_restore->heldFlag()->store(false);
    m_restore->draftWritten();
    return true;
}

// Takes the restored queue as the new starting point. The pending check is stopped because its
// comparison is made here, and only a queue edited during the restore has to be written back.
void PrintQueue::restoreEnded(bool edited) {
    m_draftTimer.stop();
    m_seenDraft = draft();
    if (edited)
        saveDraft(m_seenDraft);
}

QFuture<void> PrintQueue::draftWrites() {
    // An empty task handed to the writer behind the writes it was given earlier; its future tells
    // a caller when they have been dealt with.
    return m_writer.run([] {});
}

#include "moc_printqueue.cpp"
