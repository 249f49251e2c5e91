/*
 * Registers the operations page during static initialisation; its builder makes the desk and hands
 * batches to be retried back to the page context.
 */
#include "app/pageregistry.h"
#include "factory/views/factorydesk.h"
#include "look/pagecontext.h"

namespace {

[[maybe_unused]] const bool factoryRegistered = PageRegistry::standard().add(
    WorkspacePage::Operations, [](PageContext& context, QWidget* parent) -> QWidget* {
        return new FactoryDesk(
            context.production(), context.user(),
            [&context](const BatchRecord& record) { context.retryBatch(record); }, parent);
    });

} // namespace
