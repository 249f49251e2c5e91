/*
 * Registers the planning page, whose view receives the product requested through the page context
 * and sends finished plans to the queue.
 */
#include "app/pageregistry.h"
#include "look/pagecontext.h"
#include "planning/views/productionplanview.h"

namespace {
[[maybe_unused]] const bool planningRegistered = PageRegistry::standard().add(
    WorkspacePage::Planning, [](PageContext& context, QWidget* parent) -> QWidget* {
        auto* view = new ProductionPlanView(context.production(), context.monitor(), context.account(),
                                            context.ticketUser(), parent);
        // A request made before this page was built raises no new signal, so it is read once here.
        view->setRequestedProduct(context.requestedProduct());
        QObject::connect(&context, &PageContext::requestedProductChanged, view,
                         [view, &context] { view->setRequestedProduct(context.requestedProduct()); });
        // Clearing the used request keeps a planning view built later from receiving it again.
        QObject::connect(view, &ProductionPlanView::requestedProductUsed, &context,
                         [&context] { context.setRequestedProduct(std::nullopt); });
        QObject::connect(view, &ProductionPlanView::productsRequested, &context,
                         [&context] { context.showProducts(); });
        QObject::connect(view, &ProductionPlanView::queueRequested, &context,
                         [&context](const ProductionPlan& plan) { context.queuePlan(plan); });
        return view;
    });
}
