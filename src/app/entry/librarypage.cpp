/*
 * Registers the library page, whose builder ties a slice library view to the page context in both
 * directions. The view starts with the context's present queue figures, and the context's change
 * signals refresh them later. Requests from the view to add a slice, show the queue or rename a
 * slice go back to the context.
 */
#include "app/pageregistry.h"
#include "library/views/slicelibraryview.h"
#include "look/pagecontext.h"

namespace {
[[maybe_unused]] const bool libraryRegistered = PageRegistry::standard().add(
    WorkspacePage::Library, [](PageContext& context, QWidget* parent) -> QWidget* {
        auto* view = new SliceLibraryView(context.user(), parent);
        PageContext* window = &context;
        // The signals connected below report only later changes, so the present values are set
        // first. Otherwise a page built while plates are queued would not be given their number
        // until the next change.
        view->setQueueTiming(context.queueTiming());
        view->setQueueTotalsNote(context.queueTotalsNote());
        view->setQueueCount(context.totalPlates());
        view->setAdding(context.addingLibraryItem());
        // Counts per slice are fetched through this function, so the queuedCountsChanged handler
        // passes no numbers along.
        view->setQueuedCount([window](const QUuid& slice) { return window->queuedCount(slice); });

        // With the view as receiver, Qt drops the connection when the view is destroyed, so the
        // captured pointer is not used afterwards.
        QObject::connect(window, &PageContext::queueTimingChanged, view,
                         [view, window] { view->setQueueTiming(window->queueTiming()); });
        QObject::connect(window, &PageContext::queueTotalsNoteChanged, view,
                         [view, window] { view->setQueueTotalsNote(window->queueTotalsNote()); });
        QObject::connect(window, &PageContext::totalPlatesChanged, view,
                         [view, window] { view->setQueueCount(window->totalPlates()); });
        QObject::connect(window, &PageContext::addingLibraryItemChanged, view,
                         [view, window] { view->setAdding(window->addingLibraryItem()); });
        QObject::connect(window, &PageContext::queuedCountsChanged, view,
                         [view] { view->notifyQueuedCountsChanged(); });

        QObject::connect(view, &SliceLibraryView::addRequested, window,
                         [window](const SavedSlice& slice) { window->addLibrarySlice(slice); });
        QObject::connect(view, &SliceLibraryView::queueRequested, window, [window] { window->showQueue(); });
        QObject::connect(
            view, &SliceLibraryView::renamed, window,
            [window](const QUuid& slice, const QString& name) { window->renameQueuedSlice(slice, name); });
        return view;
    });
} // namespace
