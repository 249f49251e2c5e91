#pragma once

#include "app/page.h"

#include <functional>
#include <map>

class PageContext;
class QWidget;

// How the window makes the view of each page. A page library registers its
// factory from the program's entry (src/app/entry/), so the window's own
// library never links a page; a page without a factory shows an empty view.
class PageRegistry {
public:
    // Builds the page's view under `parent`; the view may keep `context`,
    // which outlives it.
    using Factory = std::function<QWidget*(PageContext& context, QWidget* parent)>;

    // Replaces an earlier factory of the same page. Returns true, so that an
    // entry file can register from a static initialiser.
    bool add(WorkspacePage page, Factory factory);
    // The page's factory, or an empty function.
    Factory factory(WorkspacePage page) const;

    // The registry the program's entry fills.
    static PageRegistry& standard();

private:
    std::map<WorkspacePage, Factory> m_factories;
};
