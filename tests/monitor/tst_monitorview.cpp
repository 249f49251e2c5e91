#include "look/palette.h"
#include "look/quietbutton.h"
#include "monitor/monitorrefreshloop.h"
#include "monitor/views/mervikmonitorview.h"
#include "monitor/views/printercardview.h"
#include "monitor/views/printerpanel.h"
#include "monitorfixture.h"
#include "support/accessibletree.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

// The page against the service stand-in, offscreen.
class MonitorViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MonitorFixture> f;
    // Works on objects inside the fixture, so it is declared after it and must be destroyed first.
    std::unique_ptr<MervikMonitorView> view;

    // Finds a button by its exact visible text, or gives null. The text can depend on the page's
    // state, so a missing button may mean a different state.
    QuietButton* button(const QString& text) {
        for (QuietButton* candidate : view->findChildren<QuietButton*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // A QTRY that fails here leaves this helper and not the calling test, which then goes on with
    // a page that did not load.
    void showLoaded() {
        view->show();
        QTRY_COMPARE(view->cards().size(), size_t(6));
        // Waiting for the end of the refresh keeps a test's own request from running into the
        // first one.
        QTRY_VERIFY(!f->monitor.busy());
    }

    // Thirty printers "机 0" … "机 29" in a view of 700 × 600, shown and loaded.
    void showThirtyPrinters() {
        QJsonArray printers;
        for (int i = 0; i < 30; ++i)
            printers.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("机 %1").arg(i)}});
        const QByteArray reply = QJsonDocument(QJsonObject{{QStringLiteral("printers"), printers}}).toJson();
        // Scripted for good, because a test that refreshes a second time has to get the same
        // thirty printers again.
        f->service.scriptAlways(f->statusPath, {200, "application/json", reply, 0, {}});
        view->resize(700, 600);
        view->show();
        // Waits on the count in the facts, which covers all thirty printers; the number of cards
        // would not do, since cards are made by rows as they come into view.
        QTRY_COMPARE(view->facts().countText, QStringLiteral("30 台"));
    }

    // Goes by the button's label, so it gives null when the box asks with other words.
    QPushButton* confirmButton(QMessageBox* box) {
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == QStringLiteral("确认执行"))
                return qobject_cast<QPushButton*>(candidate);
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<MonitorFixture>();
        // When this fails QtTest skips the test function but still calls cleanup(), where
        // resetting a view that was never made does no harm.
        QVERIFY(f->start());
        view = std::make_unique<MervikMonitorView>(f->monitor, *f->production, *f->session, f->user);
        view->resize(1100, 760);
        // An hour: the tests drive every refresh themselves.
        view->refreshLoop().setInterval(3600 * 1000);
    }

    void cleanup() {
        // The order matters: the view still refers to the model, production book and session that
        // the fixture owns.
        view.reset();
        f.reset();
    }

    void showingRefreshesAtOnceAndWaits() {
        // Before the page is shown nothing has been requested, so there is neither a snapshot nor
        // a failure.
        QCOMPARE(view->facts().content, MonitorPageFacts::Content::Loading);
        showLoaded();
        // The fixture cleared the request log at the end of its start, so this counts the page's
        // requests alone.
        QCOMPARE(f->statusRequests(), 1);
        QVERIFY(view->refreshLoop().waiting());
        QCOMPARE(view->facts().content, MonitorPageFacts::Content::Dashboard);
        QCOMPARE(view->facts().countText, QStringLiteral("6 台"));
        QCOMPARE(view->cards()[1]->facts().stateLabel, QStringLiteral("已暂停"));
    }

    void hidingAndShowingGivesOneMoreRequest() {
        showLoaded();
        view->hide();
        // Hiding drops the planned refresh; otherwise a hidden page would go on asking the
        // service.
        QVERIFY(!view->refreshLoop().waiting());
        view->show();
        QTRY_VERIFY(view->refreshLoop().waiting());
        QCOMPARE(f->statusRequests(), 2);
        // Gives a surplus request time to arrive, as the count of 2 could be right at first and
        // wrong a moment later.
        AsyncTest::settle(200);
        QCOMPARE(f->statusRequests(), 2);
    }

    // A refresh that a former showing started and that ends after the page
    // was hidden schedules nothing; showing again during it starts no second
    // request.
    void earlierShowingSchedulesNothing() {
        const QByteArray reply =
            QJsonDocument(QJsonObject{{QStringLiteral("authenticated"), true},
                                      {QStringLiteral("printers"), QJsonArray::fromVariantList({})}})
                .toJson();
        f->service.script(f->statusPath, {200, "application/json", reply, 400, {}});
        view->show();
        // Showing starts the request before it returns, and the test needs it to be still under
        // way when the page is hidden.
        QVERIFY(f->monitor.busy());
        view->hide();
        QTRY_VERIFY(!f->monitor.busy());
        QVERIFY(!view->refreshLoop().waiting());

        f->service.script(f->statusPath, {200, "application/json", reply, 400, {}});
        view->show();
        QVERIFY(f->monitor.busy());
        // Hidden and shown again within one request: the running refresh now serves the new
        // showing, so when it ends the next one is planned after all.
        view->hide();
        view->show();
        QTRY_VERIFY(!f->monitor.busy());
        QVERIFY(view->refreshLoop().waiting());
        // One request for each of the two scripted replies; a third would mean that the second
        // showing had asked again.
        QCOMPARE(f->statusRequests(), 2);
    }

    // Cards are made for the rows in view; a refresh fills the same cards.
    void gridBuildsRowsAsTheyComeIntoView() {
        showThirtyPrinters();
        const std::vector<PrinterCardView*> first = view->cards();
        QVERIFY(!first.empty());
        QVERIFY(first.size() < 30);

        auto* scroll = view->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Jumping straight to the end must also make the rows that were passed over, which the
        // count of 30 confirms.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCOMPARE(view->cards().size(), size_t(30));
        QCOMPARE(view->cards().back()->facts().displayName, QStringLiteral("机 29"));

        const std::vector<PrinterCardView*> built = view->cards();
        button(QStringLiteral("刷新状态"))->click();
        QTRY_COMPARE(f->statusRequests(), 2);
        QTRY_VERIFY(!f->monitor.busy());
        // Compares addresses and not contents: cards built anew with the same data would fail, and
        // would lose the focus and whatever else the old ones held.
        QVERIFY(view->cards() == built);
    }

    // A card is a group named after its printer whose action "展开设备"
    // opens the panel, as a click does; its picture is a button that does
    // the same. Arrow keys move between cards, made or not yet, and Tab
    // follows the grid's order.
    void cardsForKeyboardAndAssistiveTechnology() {
        showThirtyPrinters();

        PrinterCardView* card = view->cards().at(1);
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("机 1"));
        QCOMPARE(iface->actionInterface()->actionNames().value(0), QStringLiteral("展开设备"));
        iface->actionInterface()->doAction(QStringLiteral("展开设备"));
        QTRY_VERIFY(view->panel() && view->panel()->isVisible());
        view->panel()->close();
        // Closing does not clear the page's panel at once, so the next opening is tried after it
        // has gone; otherwise the old panel could pass for the new one.
        QTRY_VERIFY(!view->panel());

        QAccessibleInterface* picture = nullptr;
        // Looks at direct children and stops at the first match; null afterwards means the picture
        // has no interface of that name.
        for (int i = 0; i < iface->childCount() && !picture; ++i) {
            if (iface->child(i)->text(QAccessible::Name) == QStringLiteral("设置 机 1"))
                picture = iface->child(i);
        }
        QVERIFY(picture);
        QCOMPARE(picture->role(), QAccessible::Button);
        picture->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(view->panel() && view->panel()->isVisible());
        view->panel()->close();
        QTRY_VERIFY(!view->panel());
        // Focus needs an active window; there is no window manager.
        QApplication::setActiveWindow(view.get());
        QTRY_COMPARE(QApplication::activeWindow(), view.get());

        // Two columns at this width: Down goes to the card below, Right to
        // the next one; going down past the made rows makes them.
        const size_t made = view->cards().size();
        // If all cards were made already, walking down could not show that the arrow keys make new
        // rows.
        QVERIFY(made < 30);
        view->cards().at(0)->setFocus();
        QVERIFY(view->cards().at(0)->hasFocus());
        // With two columns, Right goes from card 0 to 1 and Down adds two, from 1 to 3.
        QTest::keyClick(view->cards().at(0), Qt::Key_Right);
        QVERIFY(view->cards().at(1)->hasFocus());
        QTest::keyClick(view->cards().at(1), Qt::Key_Down);
        QVERIFY(view->cards().at(3)->hasFocus());
        // From card 3 thirteen presses reach 3 + 13 × 2 = 29, the last card; the fourteenth finds
        // no row below and must leave the focus there. The key goes to whichever widget has the
        // focus, since it moves with each press.
        for (int step = 0; step < 14; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(view->cards().size(), size_t(30));
        QCOMPARE(qobject_cast<PrinterCardView*>(QApplication::focusWidget())->facts().displayName,
                 QStringLiteral("机 29"));
        // Tab walks the cards in grid order, also those made later.
        const auto nextCard = [](QWidget* from) {
            // The focus chain is a ring that also holds the controls inside the cards. Those are
            // stepped over, and coming back to the start ends the search when there is no other
            // card.
            QWidget* next = from->nextInFocusChain();
            while (next != from && !qobject_cast<PrinterCardView*>(next))
                next = next->nextInFocusChain();
            return next;
        };
        // Written as i + 1 < size because size() − 1 would wrap round for an empty list.
        for (size_t i = 0; i + 1 < view->cards().size(); ++i)
            QCOMPARE(nextCard(view->cards()[i]), view->cards()[i + 1]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(view->panel() && view->panel()->isVisible());
    }

    // The state on the badge is read out, and "设备事件 · N" is a button
    // that the press action and the keyboard press like a click.
    void badgeAndEventButtonForAssistiveTechnology() {
        showLoaded();
        PrinterCardView* card = nullptr;
        // Not every printer has events, so the first card with an event text is taken.
        for (PrinterCardView* candidate : view->cards()) {
            if (candidate->facts().eventText && !card)
                card = candidate;
        }
        QVERIFY(card);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
        // Searches the card's direct children by their spoken name; null tells the caller that
        // assistive technology would not find it either.
        const auto child = [iface](const QString& name) -> QAccessibleInterface* {
            for (int i = 0; i < iface->childCount(); ++i) {
                if (iface->child(i)->text(QAccessible::Name) == name)
                    return iface->child(i);
            }
            return nullptr;
        };
        QAccessibleInterface* badge = child(card->facts().stateLabel);
        QVERIFY2(badge, qPrintable(card->facts().stateLabel));
        QCOMPARE(badge->role(), QAccessible::StaticText);

        QAccessibleInterface* events = child(*card->facts().eventText);
        QVERIFY(events);
        QCOMPARE(events->role(), QAccessible::Button);
        QVERIFY(events->actionInterface());
        // A press action alone would serve a screen reader; the keyboard needs the button to take
        // focus as well.
        QVERIFY(events->state().focusable);
        events->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(view->panel() && view->panel()->isVisible());
        view->panel()->close();
        QTRY_VERIFY(!view->panel());

        // Both keys are tried in turn, and the panel is closed after each, so the second opening
        // is the second key's doing.
        for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return)}) {
            // Offscreen nothing hands the activation back from the panel.
            QApplication::setActiveWindow(view.get());
            QTRY_COMPARE(QApplication::activeWindow(), view.get());
            // The key press needs the real widget behind the interface. The local name hides the
            // button() helper inside this loop.
            auto* button = qobject_cast<QWidget*>(events->object());
            QVERIFY(button);
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasFocus());
            QTest::keyClick(button, Qt::Key(key));
            QTRY_VERIFY(view->panel() && view->panel()->isVisible());
            view->panel()->close();
            QTRY_VERIFY(!view->panel());
        }
    }

    // A card that the keyboard focused wears the accent ring; one that a
    // click focused does not, nor does a card without focus.
    void focusRingFollowsTheKeyboard() {
        showLoaded();
        QApplication::setActiveWindow(view.get());
        QTRY_COMPARE(QApplication::activeWindow(), view.get());
        // Judges by one pixel of the rendered card, at the middle of its width and two pixels
        // below its top edge, where the ring would run.
        const auto ringed = [](PrinterCardView* card) {
            const QImage image = card->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            // The image is in device pixels: for a card 300 wide at a ratio of 2 the point (150,
            // 2) becomes (300, 4).
            const QColor top = image.pixelColor(QPoint(card->width() / 2, 2) * ratio);
            const QColor accent = Palette::accent();
            // Adds up the distances in red, green and blue and allows for blending: 10 + 20 + 25 =
            // 55 still counts as the accent, 20 in each makes 60 and does not.
            return qAbs(top.red() - accent.red()) + qAbs(top.green() - accent.green()) +
                       qAbs(top.blue() - accent.blue()) <
                   60;
        };
        PrinterCardView* first = view->cards().at(0);
        PrinterCardView* second = view->cards().at(1);
        QVERIFY(!ringed(first));

        // Arrow keys move the focus from card to card.
        first->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(first->hasFocus());
        // The card has the focus here, so the missing ring is due to the mouse reason and not to
        // missing focus.
        QVERIFY(!ringed(first));
        QTest::keyClick(first, Qt::Key_Right);
        QTRY_VERIFY(second->hasFocus());
        QVERIFY(ringed(second));
        QVERIFY(!ringed(first));

        // Tab, past the controls inside the card, to the next card.
        second->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(second->hasFocus());
        PrinterCardView* reached = nullptr;
        // The cast gives null while the focus is on a control inside a card, so the loop goes on
        // to the next stop; ten presses bound it should no card be reached.
        for (int press = 0; press < 10 && !reached; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = qobject_cast<PrinterCardView*>(QApplication::focusWidget());
        }
        QVERIFY(reached && reached != second);
        QVERIFY(ringed(reached));
        QVERIFY(!ringed(second));

        // A click opens the panel; the focus it leaves behind shows no ring.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, first->height() - 20));
        QTRY_VERIFY(view->panel() && view->panel()->isVisible());
        view->panel()->close();
        QTRY_VERIFY(!view->panel());
        // Offscreen nothing hands the activation back to the page.
        QApplication::setActiveWindow(view.get());
        // The click had left the focus on this card, and it comes back with the window's
        // activation; that return must not be taken for a keyboard focus.
        QTRY_VERIFY(first->hasFocus());
        QVERIFY(!ringed(first));

        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            // The Tab reason brings the ring back for the picture, which is saved only on request.
            second->setFocus(Qt::TabFocusReason);
            QVERIFY(view->grab().save(folder + QStringLiteral("/monitor-card-focus.png")));
        }
    }

    // Tab stops at the cards, each named; the grid and the cards' filament
    // rows are no stops of their own, and each filament reads aloud as its
    // chip shows it.
    void tabStopsHaveNames() {
        showLoaded();
        // Comparing with an empty list makes a failure print the stops that lack a name.
        QCOMPARE(AccessibleTree::unnamedTabStops(view.get()), QStringList());
        PrinterCardView* card = nullptr;
        // Takes the first card that has filament chips, as a printer may report none.
        for (PrinterCardView* candidate : view->cards()) {
            if (!candidate->facts().chips.empty() && !card)
                card = candidate;
        }
        QVERIFY(card);
        QScrollArea* strip = card->findChild<QScrollArea*>();
        QVERIFY(strip);
        QCOMPARE(strip->focusPolicy(), Qt::NoFocus);
        const PrinterCardFacts::Chip& chip = card->facts().chips.front();
        // The path leads from the card down to the interface that matched, so its last entry is
        // the chip; an empty path means it was not found.
        const QList<QAccessibleInterface*> path = AccessibleTree::pathTo(
            QAccessible::queryAccessibleInterface(card),
            [&](QAccessibleInterface* iface) { return iface->text(QAccessible::Name) == chip.text; });
        QVERIFY(!path.isEmpty());
        QCOMPARE(path.back()->text(QAccessible::Description), chip.help);
    }

    // Every field of the panel reads aloud with its label; the column
    // around them is no Tab stop.
    void panelFieldsHaveNames() {
        const MonitoredPrinter printer =
            MonitoredPrinter::fromJson(QJsonObject{{QStringLiteral("name"), QStringLiteral("A1 一号")},
                                                   {QStringLiteral("deviceID"), QStringLiteral("D1")},
                                                   {QStringLiteral("state"), QStringLiteral("IDLE")}});
        // Built without a page or service. This test neither saves nor sends a command, so the two
        // functions need not do anything.
        PrinterPanel panel(
            printer, true, PrinterAppearance(),
            [](const PrinterAppearance&) { return QtFuture::makeReadyFuture(); },
            [](const RequestBody&) { return QFuture<void>(); });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(AccessibleTree::unnamedTabStops(&panel), QStringList());
        QStringList names;
        for (QWidget* field : panel.findChildren<QWidget*>()) {
            // Takes spin boxes and the line edits that stand alone. A spin box has a line edit of
            // its own inside, which would otherwise add a further entry to the list.
            if ((qobject_cast<QLineEdit*>(field) &&
                 !qobject_cast<QAbstractSpinBox*>(field->parentWidget())) ||
                qobject_cast<QAbstractSpinBox*>(field))
                names << QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("自定义机器名称"),
                                     QStringLiteral("打印机存储卡内的文件，如 cache/样品.gcode.3mf"),
                                     QStringLiteral("文件中的盘号")}));
        QComboBox* model = panel.findChild<QComboBox*>();
        // The drop-down gets its name from a separate label, so the relation between the two is
        // checked and not the name.
        QCOMPARE(AccessibleTree::labels(QAccessible::queryAccessibleInterface(model)),
                 QStringList{QStringLiteral("机器图标")});
    }

    // The display name and the start file are what the fields hold,
    // whether typed or put there by assistive technology (an on-screen
    // keyboard, dictation).
    void fieldsFollowTheirText_data() {
        // Two fields times three ways of entry make six rows, named for instance "name by keys".
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("way");
        for (const QString& placeholder : {QStringLiteral("自定义机器名称"),
                                           QStringLiteral("打印机存储卡内的文件，如 cache/样品.gcode.3mf")}) {
            for (const QString& way :
                 {QStringLiteral("keys"), QStringLiteral("text"), QStringLiteral("editable")})
                QTest::addRow("%s by %s", placeholder.startsWith(QStringLiteral("自定义")) ? "name" : "file",
                              qPrintable(way))
                    << placeholder << way;
        }
    }

    void fieldsFollowTheirText() {
        QFETCH(QString, placeholder);
        QFETCH(QString, way);
        const MonitoredPrinter printer =
            MonitoredPrinter::fromJson(QJsonObject{{QStringLiteral("name"), QStringLiteral("A1 一号")},
                                                   {QStringLiteral("deviceID"), QStringLiteral("D1")},
                                                   {QStringLiteral("state"), QStringLiteral("IDLE")}});
        // Stays empty until the save function runs, which tells a save that never came from one
        // with a wrong name. Declared before the panel, it outlives the reference the panel's
        // function holds.
        std::optional<PrinterAppearance> saved;
        PrinterPanel panel(
            printer, true, PrinterAppearance(),
            [&saved](const PrinterAppearance& appearance) {
                saved = appearance;
                // A future that is already finished lets the save end without a service.
                return QtFuture::makeReadyFuture();
            },
            [](const RequestBody&) { return QFuture<void>(); });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QLineEdit* field = nullptr;
        // The placeholder is what tells the two fields apart here, so changing its wording in the
        // panel also means changing the table.
        for (QLineEdit* candidate : panel.findChildren<QLineEdit*>()) {
            if (candidate->placeholderText() == placeholder)
                field = candidate;
        }
        QVERIFY(field);
        const QString text = QStringLiteral("Workshop A1 cache/plate-2.gcode.3mf");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        if (way == QLatin1String("keys")) {
            QTest::keyClicks(field, text);
        } else if (way == QLatin1String("text")) {
            iface->setText(QAccessible::Value, text);
        } else {
            QVERIFY(iface->editableTextInterface());
            // Inserting at position 0 gives the whole text because the field starts out empty.
            iface->editableTextInterface()->insertText(0, text);
        }
        QCOMPARE(field->text(), text);
        // The field's own text is not proof enough: the name is followed into the saved settings,
        // and the file into the panel's model.
        if (placeholder.startsWith(QStringLiteral("自定义"))) {
            QVERIFY(panel.model().saveSettings());
            QTRY_VERIFY(saved);
            QCOMPARE(saved->name, text);
        } else {
            QCOMPARE(panel.model().file(), text);
            // The first command can be used on this idle printer once a file is given.
            QVERIFY(panel.model().commands()[0].enabled);
        }
    }

    void failureAfterSnapshotKeepsStaleCards() {
        showLoaded();
        // Scripted after the first load, so the failure meets a page that already has a snapshot.
        f->service.script(f->statusPath, {500, "application/json", "{\"error\":\"中台维护中。\"}", 0, {}});
        QuietButton* refresh = button(QStringLiteral("刷新状态"));
        QVERIFY(refresh && refresh->isEnabled());
        refresh->click();
        QTRY_VERIFY(f->monitor.failure());
        QCOMPARE(view->facts().content, MonitorPageFacts::Content::Dashboard);
        QCOMPARE(view->facts().connectionText, QStringLiteral("连接中断 · 历史状态"));
        // The notice is the service's own error text, taken out of the reply's body.
        QCOMPARE(view->facts().noticeText, std::optional<QString>(QStringLiteral("中台维护中。")));
        QVERIFY(!view->facts().dotLive);
        QCOMPARE(view->cards().size(), size_t(6));
        for (PrinterCardView* card : view->cards()) {
            QVERIFY(card->facts().stale);
            // The cards stay, but none may go on claiming a current state such as printing or
            // paused.
            QCOMPARE(card->facts().stateLabel, QStringLiteral("历史状态"));
        }
    }

    void bindButtonFollowsTheBindingAndUnbinding() {
        showLoaded();
        // The fixture's account is bound, so the button offers to change the binding.
        QuietButton* rebind = button(QStringLiteral("换绑拓竹账号"));
        QVERIFY(rebind && rebind->isVisible() && rebind->isEnabled());
        QSignalSpy bind(view.get(), &MervikMonitorView::onBind);
        rebind->click();
        QCOMPARE(bind.size(), 1);
        // The flag comes from outside the page and takes effect at once on the button that is
        // already shown; refreshing is not held up by it.
        view->setUnbinding(true);
        QVERIFY(!rebind->isEnabled());
        QVERIFY(button(QStringLiteral("刷新状态"))->isEnabled());
    }

    // Confirming twice in a row sends one command; the panel then shows the
    // printer's newer state from the refresh that follows.
    void confirmedCommandIsSentOnce() {
        showLoaded();
        view->select(0);
        PrinterPanel* panel = view->panel();
        QVERIFY(panel && panel->isVisible());
        panel->press(QStringLiteral("pause"));
        QMessageBox* box = panel->confirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("确认暂停打印？"));
        // While the question is open the pause command is disabled, so it cannot be asked twice.
        QVERIFY(!panel->model().commands()[1].enabled);
        // Return and Escape both lead to Cancel, so a careless key sends nothing to the printer.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("取消"));
        QCOMPARE(box->escapeButton()->text(), QStringLiteral("取消"));
        QPushButton* confirm = confirmButton(box);
        confirm->click();
        // Busy is set within the click itself, and that is what the immediate second click runs
        // into.
        QVERIFY(panel->model().busy());
        confirm->click();
        QTRY_VERIFY(!panel->model().busy());
        QCOMPARE(f->service.commands().size(), 1);
        QCOMPARE(panel->model().message(), QStringLiteral("指令已提交，请以设备上报状态为准。"));
        // The panel was opened with the older state, so this value can only have come with the
        // refresh after the command.
        QCOMPARE(panel->model().printer().state, std::optional<QString>(QStringLiteral("PAUSE")));
        // With the printer paused, the first command turns into resuming.
        QCOMPARE(panel->model().commands()[0].label, QStringLiteral("继续打印"));
    }

    void cancellingSendsNothing() {
        showLoaded();
        view->select(0);
        PrinterPanel* panel = view->panel();
        panel->press(QStringLiteral("stop"));
        QVERIFY(panel->confirmation());
        QTest::keyClick(panel->confirmation(), Qt::Key_Escape);
        QTRY_VERIFY(!panel->confirmation());
        // Leaves time for a command sent late, which an immediate look at the log would miss.
        AsyncTest::settle(100);
        QVERIFY(f->service.commands().isEmpty());
        QVERIFY(panel->model().message().isEmpty());
        // Cancelling must give the command back, or the panel would have to be reopened to try
        // again.
        QVERIFY(panel->model().commands()[2].enabled);
    }

    // Names from the service are text, never markup, in the confirmation.
    void confirmationShowsNamesAsText() {
        const MonitoredPrinter printer = MonitoredPrinter::fromJson(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("<b>粗</b>")},
                        {QStringLiteral("deviceID"), QStringLiteral("D")},
                        {QStringLiteral("state"), QStringLiteral("RUNNING")},
                        {QStringLiteral("fileName"), QStringLiteral("<i>a</i>.3mf")}});
        PrinterPanel panel(
            printer, true, PrinterAppearance(), [](const PrinterAppearance&) { return QFuture<void>(); },
            [](const RequestBody&) { return QFuture<void>(); });
        panel.show();
        panel.press(QStringLiteral("pause"));
        QMessageBox* box = panel.confirmation();
        QVERIFY(box);
        // The printer's name and the file are joined by an ideographic space, with their angle
        // brackets unchanged.
        QCOMPARE(box->informativeText(), QStringLiteral("<b>粗</b>\u3000<i>a</i>.3mf"));
        // QMessageBox gives no access to this label, so it is found by the object name that Qt
        // sets. Its format is checked apart from the box's, since the names stand in this label.
        auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        QCOMPARE(box->textFormat(), Qt::PlainText);
    }

    void escapeIsRefusedWhileBusy() {
        showLoaded();
        view->select(0);
        // Turns null when the panel is deleted, which a plain pointer would not show at the end of
        // the test.
        QPointer<PrinterPanel> panel = view->panel();
        f->service.script(QStringLiteral("desktop/v1/printer/appearance"),
                          {200, "application/json", "{\"ok\":true}", 500, {}});
        panel->model().setName(QStringLiteral("车间一号"));
        QVERIFY(panel->model().saveSettings());
        // Escape and close() are separate ways out, and both have to be refused while the save is
        // under way.
        QTest::keyClick(panel, Qt::Key_Escape);
        panel->close();
        QVERIFY(panel->isVisible());
        QTRY_VERIFY(!panel->model().busy());
        QCOMPARE(panel->model().message(), QStringLiteral("显示设置已保存。"));
        // The saved name reaches the card on the page as well, not just the panel.
        QCOMPARE(view->cards()[0]->facts().displayName, QStringLiteral("车间一号"));
        // The same key works once the save has ended, so the refusal was tied to being busy.
        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!panel);
        QVERIFY(!view->panel());
    }
};

QTEST_MAIN(MonitorViewTest)
#include "tst_monitorview.moc"
