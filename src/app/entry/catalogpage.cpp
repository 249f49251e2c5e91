/*
 * Registers the products page during static initialisation; its builder makes the catalogue view
 * and passes a product chosen for planning on to the page context.
 */
#include "app/pageregistry.h"
#include "catalog/views/productcatalogview.h"
#include "look/pagecontext.h"

namespace {
[[maybe_unused]] const bool catalogRegistered = PageRegistry::standard().add(
    WorkspacePage::Products, [](PageContext& context, QWidget* parent) -> QWidget* {
        // The context outlives every view it builds.
        return new ProductCatalogView(
            context.production(), context.ticketUser(),
            [&context](const QUuid& product) { context.planProduct(product); }, parent);
    });
} // namespace
