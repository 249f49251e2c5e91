/*
 * Registers the monitor page, whose builder ties the monitor view to the page context: bind
 * requests go to the context, and changes of its unbinding state come back.
 */
#include "app/pageregistry.h"
#include "look/pagecontext.h"
#include "monitor/views/mervikmonitorview.h"

namespace {
[[maybe_unused]] const bool monitorRegistered = PageRegistry::standard().add(
    WorkspacePage::Monitor, [](PageContext& context, QWidget* parent) -> QWidget* {
        // The book belongs to the window's account; a sign-in as anyone else
        // must never write it.
        const QString owner = context.user().isEmpty() ? context.ticketUser() : context.user();
        auto* view = new MervikMonitorView(context.monitor(), context.production(), context.account(), owner,
                                           context.unbinding(), parent);
        QObject::connect(view, &MervikMonitorView::onBind, &context, [&context] { context.bind(); });
        // The constructor above received the present unbinding state; this connection carries the
        // later changes.
        QObject::connect(&context, &PageContext::unbindingChanged, view,
                         [view, &context] { view->setUnbinding(context.unbinding()); });
        return view;
    });
}
