/*
 * Builds the desk page: a row of tab buttons, one scroll area holding the three sections, and an
 * error line below it. A click on a tab goes to the model, and the model's tabChanged comes back
 * to showTab(), which checks the button and shows the matching section. The scroll bar drives the
 * batch list, which gets more rows as its end comes near.
 */
#include "factory/views/factorydesk.h"

#include "factory/factorydeskmodel.h"
#include "factory/views/batchessection.h"
#include "factory/views/deskwidgets.h"
#include "factory/views/inventorysection.h"
#include "factory/views/schedulesection.h"
#include "look/followcontent.h"
#include "look/quietbutton.h"
#include "look/wrappinglabel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// The model has to exist before the sections, since their constructors already read it.
FactoryDesk::FactoryDesk(ProductionModel& production, const QString& user,
                         std::function<void(const BatchRecord&)> onRetry, QWidget* parent)
    : QWidget(parent)
    , m_model(new FactoryDeskModel(production, user, std::move(onRetry), this))
    , m_tabs(new QButtonGroup(this))
    , m_scroll(new QScrollArea(this))
    , m_batches(new BatchesSection(*m_model))
    , m_schedule(new ScheduleSection(*m_model))
    , m_inventory(new InventorySection(*m_model))
    // A refusal may name a stock key of any length.
    , m_error(new WrappingLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("查看"), this);
    segments->addWidget(caption);
    const QStringList& tabs = FactoryTab::all();
    for (int index = 0; index < tabs.size(); ++index) {
        auto* button = new QuietButton(tabs[index], false, this);
        button->setCheckable(true);
        button->setAccessibleName(tabs[index]);
        connect(button, &QAbstractButton::toggled, button, &QuietButton::setProminent);
        // The button's id is the tab's index in FactoryTab::all(), which the click handler and
        // tabButton() both rely on.
        m_tabs->addButton(button, index);
        segments->addWidget(button);
    }
    segments->addStretch(1);
    m_tabs->setExclusive(true);
    // idClicked comes from clicks and not from setChecked(), so showTab() can check a button
    // without writing to the model again.
    connect(m_tabs, &QButtonGroup::idClicked, m_model,
            [this](int index) { m_model->setTab(FactoryTab::all().value(index)); });
    layout->addLayout(segments);

    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setSpacing(12);
    // The sections were made without a parent; this layout makes them children of `content`, which
    // the scroll area then owns.
    sections->addWidget(m_batches);
    sections->addWidget(m_schedule);
    sections->addWidget(m_inventory);
    sections->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    followTabFocus(m_scroll);
    layout->addWidget(m_scroll, 1);

    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, DeskWidgets::errorRed());
    m_error->setPalette(red);
    layout->addWidget(m_error);

    // More batch rows are made as the end of the list comes near.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &FactoryDesk::showMoreBatches);
    // New rows or a resized window change the range without any scrolling. This keeps adding rows
    // until enough lie below the view or none are left.
    connect(bar, &QScrollBar::rangeChanged, this, &FactoryDesk::showMoreBatches);

    connect(m_model, &FactoryDeskModel::tabChanged, this, &FactoryDesk::showTab);
    connect(m_model, &FactoryDeskModel::errorChanged, this, &FactoryDesk::showError);
    connect(m_model, &FactoryDeskModel::contentChanged, this, &FactoryDesk::showError);
    // Started after the connections, so signals sent from within start() reach the page; the two
    // calls below show the state it leaves.
    m_model->start();
    showTab();
    showError();
}

QAbstractButton* FactoryDesk::tabButton(const QString& tab) const {
    // An unknown tab has index -1, which no button carries, so the result is null.
    return m_tabs->button(int(FactoryTab::all().indexOf(tab)));
}

void FactoryDesk::showTab() {
    const QString shown = m_model->shownTab();
    if (QAbstractButton* button = tabButton(shown))
        button->setChecked(true);
    m_batches->setVisible(shown == FactoryTab::batches);
    m_schedule->setVisible(shown == FactoryTab::schedule);
    m_inventory->setVisible(shown == FactoryTab::inventory);
    // Comes after the visibility is set, because a hidden batch list gets no rows.
    showMoreBatches();
    showError();
}

void FactoryDesk::showMoreBatches() {
    // isHidden() tells whether the section itself was hidden; isVisible() would also be false
    // while the whole page is not yet on screen.
    if (m_batches->isHidden())
        return;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // True within one view height of the end: with a maximum of 2000 and a view of 600, from 1400
    // on. A page that fits has maximum 0 and passes at once.
    if (bar->value() >= bar->maximum() - m_scroll->viewport()->height())
        m_batches->showMore();
}

void FactoryDesk::showError() {
    const std::optional<QString> error = m_model->errorLine();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

#include "moc_factorydesk.cpp"
