#include "app/pageregistry.h"
#include "look/pagecontext.h"
#include "printlog/printhistorymodel.h"
#include "printlog/views/printhistoryview.h"

namespace {
// The print log of the signed-in account; files open through the window's
// choice of application.
[[maybe_unused]] const bool printlogRegistered = PageRegistry::standard().add(
    WorkspacePage::History, [](PageContext& context, QWidget* parent) -> QWidget* {
        PrintHistoryModel::Services services;
        services.open = [&context](const QUrl& file) { return context.openExport(file); };
        auto* model = new PrintHistoryModel(context.ticketUser(), std::move(services));
        auto* view = new PrintHistoryView(*model, parent);
        model->setParent(view);
        return view;
    });
} // namespace
