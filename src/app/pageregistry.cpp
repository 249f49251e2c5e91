/*
 * Stores one factory per page; looking up an unregistered page adds no entry.
 */
#include "app/pageregistry.h"

#include <utility>

bool PageRegistry::add(WorkspacePage page, Factory factory) {
    m_factories[page] = std::move(factory);
    return true;
}

PageRegistry::Factory PageRegistry::factory(WorkspacePage page) const {
    auto found = m_factories.find(page);
    return found == m_factories.end() ? Factory() : found->second;
}

PageRegistry& PageRegistry::standard() {
    // Built on first use, so static initialisers of other files can register in any order.
    static PageRegistry registry;
    return registry;
}
