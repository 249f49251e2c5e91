/*
 * Shows the styled controls in real windows and checks them from outside, through clicks, size
 * hints, reported appearance and the colours of grabbed pixels. The light look is put on the
 * application before the first test, because the widgets share its palette and style. The icon
 * tests go from a symbol name to a pixmap and then count or compare its pixels. Two tests also
 * paint a picture for a person to look at. The slots run in the order they are declared, so the
 * one that darkens the palette has to leave the light look in place for the showcase after it.
 */
#include "look/card.h"
#include "look/finishmarker.h"
#include "look/iconbutton.h"
#include "look/icons.h"
#include "look/lightlook.h"
#include "look/palette.h"
#include "look/primarybutton.h"
#include "look/printtotal.h"
#include "look/productionheading.h"
#include "look/quietbutton.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// Qt Test finds the private slots through the meta-object. A slot whose name ends in _data is not
// run as a test of its own: it fills the table for the slot of the same name, which then runs once
// per row.
class TestControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void quietButtonTakesClicksInItsPadding();
    void disabledByEnclosingWidget_data();
    void disabledByEnclosingWidget();
    void cardBorderLetsClicksThrough();
    void cardClipsContentToItsCorners();
    void headingKeepsEmptyDetailLine();
    void symbols_data();
    void symbols();
    void symbolNamesStayInTheIconFolder();
    void everyShippedSymbolDraws();
    void lightLookOverridesADarkDesktop();
    void showcase();
};

// Qt Test calls this once, before the first test, so the controls below are built under the light
// look and not under the desktop's own palette.
void TestControls::initTestCase() {
    applyLightLook(*qApp);
}

// The click goes to (1, 1) because QTest takes a null point, (0, 0), as a request for the centre
// of the widget, which would hit the label.
void TestControls::quietButtonTakesClicksInItsPadding() {
    QuietButton button(QStringLiteral("取消"));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // Top-left pixel: inside the padding, where the background is clear.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(clicked.count(), 1);
    // The label alone would be smaller than the padded rectangle.
    const QSize label = QFontMetrics(button.appearance().font).size(Qt::TextSingleLine, button.text());
    // The padding adds 18 pixels to the width and 14 to the height of the text as measured in the
    // button's own font. A label of 28 by 17 would give a hint of 46 by 31.
    QCOMPARE(button.sizeHint(), label + QSize(18, 14));
}

// The number picks the case in the switch of the test: 0 to 2 have cases of their own, and 3 falls
// to the default, the icon button.
void TestControls::disabledByEnclosingWidget_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("quiet") << 0;
    QTest::newRow("quiet prominent") << 1;
    QTest::newRow("primary") << 2;
    QTest::newRow("icon") << 3;
}

// The button itself is not disabled here; its parent is. Qt passes the disabled state down to
// children, and the button has to take it up in its look as well as in its clicks.
void TestControls::disabledByEnclosingWidget() {
    QFETCH(int, kind);
    QWidget group;
    auto* layout = new QVBoxLayout(&group);
    StyledButton* button = nullptr;
    switch (kind) {
    case 0:
        button = new QuietButton(QStringLiteral("编辑"));
        break;
    case 1:
        button = new QuietButton(QStringLiteral("编辑"), true);
        break;
    case 2:
        button = new PrimaryButton(QStringLiteral("开始"));
        break;
    default:
        button = new IconButton(QStringLiteral("plus"));
        break;
    }
    // The layout makes the button a child of the group. That is what lets the group disable it,
    // and it also leaves the group to delete it at the end of the test.
    layout->addWidget(button);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));

    // Both appearances come from the same button, so this one must be read before the group is
    // disabled.
    const StyledButton::Appearance enabled = button->appearance();
    group.setEnabled(false);
    const StyledButton::Appearance disabled = button->appearance();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);
    // Each style marks the disabled state somehow: by colour or by opacity.
    QVERIFY(enabled.opacity != disabled.opacity || enabled.fill != disabled.fill ||
            enabled.label != disabled.label);
    // Pressing a disabled button changes nothing.
    button->setDown(true);
    // A disabled button can still be set down from code, so the appearance has to put the disabled
    // state before the pressed one.
    const StyledButton::Appearance pressed = button->appearance();
    QCOMPARE(pressed.opacity, disabled.opacity);
    QCOMPARE(pressed.fill, disabled.fill);
}

// The border is drawn on top of the content, yet must not take its mouse events. The test does
// what a real click does: it asks the card which widget lies under the point, then sends the click
// there.
void TestControls::cardBorderLetsClicksThrough() {
    auto* button = new QPushButton(QStringLiteral("内容"));
    button->setMinimumSize(200, 80);
    Card card(button, nullptr);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // The middle of the top edge is where the border is drawn.
    const QPoint onBorder(card.width() / 2, 0);
    // childAt() passes over widgets that are transparent for mouse events. A border widget without
    // that attribute would be found here in place of the button.
    QWidget* target = card.childAt(onBorder);
    QCOMPARE(target, button);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&card, onBorder));
    QCOMPARE(clicked.count(), 1);
}

// The content is red and the page behind it blue, so one pixel tells which of the two shows at a
// point. The fixed size of 120 by 80 makes (60, 40) the middle and (60, 0) a point on the top
// edge.
void TestControls::cardClipsContentToItsCorners() {
    auto* content = new QLabel;
    content->setAutoFillBackground(true);
    QPalette colours = content->palette();
    colours.setColor(QPalette::Window, Qt::red);
    content->setPalette(colours);
    content->setFixedSize(120, 80);

    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pageColours = page.palette();
    pageColours.setColor(QPalette::Window, Qt::blue);
    page.setPalette(pageColours);
    auto* layout = new QVBoxLayout(&page);
    // The margin keeps the card off the page's edges, so blue lies around its corners and can show
    // through where they are cut away.
    layout->setContentsMargins(10, 10, 10, 10);
    auto* card = new Card(content, nullptr);
    layout->addWidget(card);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    const QImage image = page.grab().toImage();
    // The pixels are read from the grab of the page, so the card's corner is first turned into
    // page coordinates. The offsets are used as image pixels, which counts on a device pixel ratio
    // of 1.
    const QPoint origin = card->mapTo(&page, QPoint(0, 0));
    // The corner shows the page, the middle shows the content.
    QCOMPARE(image.pixelColor(origin + QPoint(1, 1)), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(origin + QPoint(60, 40)), QColor(Qt::red));
    // The border is drawn over the content's own background.
    QVERIFY(image.pixelColor(origin + QPoint(60, 0)) != QColor(Qt::red));
}

// Equal heights keep the layout from jumping when the detail line comes or goes. The second check
// is needed because two headings that both left out the line would be equally high too.
void TestControls::headingKeepsEmptyDetailLine() {
    ProductionHeading filled(QStringLiteral("生产计划"), QStringLiteral("3 个计划"));
    ProductionHeading empty(QStringLiteral("生产计划"), QString());
    QCOMPARE(empty.sizeHint().height(), filled.sizeHint().height());
    QVERIFY(empty.sizeHint().height() > QFontMetrics(QFont(filled.font())).height());
}

void TestControls::symbols_data() {
    QTest::addColumn<QString>("symbol");
    for (const char* name :
         {"clock", "plus", "minus", "printer", "ellipsis.circle", "arrow.clockwise", "checkmark.circle.fill",
          "exclamationmark.triangle", "magnifyingglass", "folder"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestControls::symbols() {
    QFETCH(QString, symbol);
    // 16 points at a ratio of 2.0 make 32 device pixels a side, and QPixmap::size() counts device
    // pixels.
    const QPixmap drawn = Icons::pixmap(symbol, 16, Palette::secondary(), 2.0);
    QVERIFY(!drawn.isNull());
    QCOMPARE(drawn.size(), QSize(32, 32));
    // Recoloured: every visible pixel has the requested colour.
    const QImage image = drawn.toImage();
    // The colour check looks at fully opaque pixels alone, since the soft edges are blended. A
    // picture without such pixels would pass it unseen, so this flag makes an empty drawing fail.
    bool anyInk = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255) {
                anyInk = true;
                QCOMPARE(image.pixelColor(x, y).rgb(), Palette::secondary().rgb());
            }
    QVERIFY(anyInk);
}

// The second name leads out of the folder and back to clock, a symbol that does exist. It must be
// refused for its form, not because a file is absent.
void TestControls::symbolNamesStayInTheIconFolder() {
    QVERIFY(Icons::path(QStringLiteral("no.such.symbol")).isEmpty());
    QVERIFY(Icons::path(QStringLiteral("../icons/clock")).isEmpty());
    QVERIFY(Icons::path(QString()).isEmpty());
    QVERIFY(Icons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
}

// Every SVG of the set parses and leaves ink; a sheet of them all is kept
// for looking at when ZARVO_SHOWCASE_DIR is set.
void TestControls::everyShippedSymbolDraws() {
    const QStringList files =
        QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    // An empty list would let the loop below pass without checking anything, so one known file has
    // to be there.
    QVERIFY(files.contains(QStringLiteral("clock.svg")));
    const int cell = 92;
    const int columns = 8;
    // The row count is rounded up: 9 files give (9 + 7) / 8 = 2 rows, a sheet 184 pixels high.
    QImage sheet(columns * cell, ((files.size() + columns - 1) / columns) * cell, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
    sheet.fill(Palette::surface());
    QPainter painter(&sheet);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    painter.setPen(Palette::secondary());
    for (int i = 0; i < files.size(); ++i) {
        // Cuts off ".svg", since Icons takes the bare symbol name.
        const QString symbol = files[i].chopped(4);
        const QPixmap drawn = Icons::pixmap(symbol, 32, Palette::ink());
        QVERIFY2(!drawn.isNull(), qPrintable(symbol));
        const QImage image = drawn.toImage();
        // Counts pixels more than half opaque; each comparison adds 0 or 1. More than 20 are asked
        // for, so a stray dot does not pass as a symbol.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixelColor(x, y).alpha() > 128;
        QVERIFY2(inked > 20, qPrintable(symbol));
        // Cells fill row by row: file 10 lands in column 2 of row 1, at (184, 92). The symbol sits
        // 30 pixels in from the left, and its name takes the strip from 56 to 86 of the 92 pixel
        // cell.
        const QPoint origin((i % columns) * cell, (i / columns) * cell);
        painter.drawPixmap(origin + QPoint((cell - 32) / 2, 14), drawn);
        painter.drawText(QRect(origin + QPoint(0, 56), QSize(cell, 30)), Qt::AlignHCenter | Qt::TextWordWrap,
                         symbol);
    }
    // The painter must let go of the sheet before the image is saved.
    painter.end();
    const QString folder = qEnvironmentVariable("ZARVO_SHOWCASE_DIR");
    if (!folder.isEmpty())
        QVERIFY(sheet.save(QDir(folder).filePath(QStringLiteral("look-icons.png"))));
}

// A dark palette is set first, so the light colours read afterwards can only come from the second
// applyLightLook(). Base is checked too, although the dark palette did not set it.
void TestControls::lightLookOverridesADarkDesktop() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    applyLightLook(*qApp);
    const QPalette palette = QApplication::palette();
    QVERIFY(palette.color(QPalette::Window).lightnessF() > 0.9);
    QVERIFY(palette.color(QPalette::WindowText).lightnessF() < 0.3);
    QVERIFY(palette.color(QPalette::Base).lightnessF() > 0.9);
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

// A page with every control in every state, saved as a picture to be looked
// at. Set ZARVO_SHOWCASE_DIR to keep the picture.
void TestControls::showcase() {
    // The checks here are few: the page is exposed, the grab is not null and the picture can be
    // saved. How the controls look is left to the eye.
    QWidget page;
    page.setObjectName(QStringLiteral("showcase"));
    page.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(18);
    column->addWidget(
        new ProductionHeading(QStringLiteral("生产计划"), QStringLiteral("3 个计划 · 2 台打印机")));
    column->addWidget(new ProductionHeading(QStringLiteral("空的说明"), QString()));

    auto* inner = new QWidget;
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(20, 18, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    const QStringList states{QStringLiteral("正常"), QStringLiteral("按下"), QStringLiteral("停用")};
    // Column 0 holds the row names and row 0 the state names, so the buttons start at (1, 1) and
    // every index is shifted by one.
    for (int c = 0; c < states.size(); ++c) {
        auto* label = new QLabel(states[c]);
        label->setStyleSheet(QStringLiteral("color: #615777"));
        grid->addWidget(label, 0, c + 1);
    }
    const QStringList rows{QStringLiteral("QuietButton"), QStringLiteral("QuietButton 突出"),
                           QStringLiteral("PrimaryButton"), QStringLiteral("IconButton")};
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(new QLabel(rows[r]), r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            StyledButton* button = nullptr;
            if (r == 0)
                button = new QuietButton(QStringLiteral("取消"));
            else if (r == 1)
                button = new QuietButton(QStringLiteral("新建计划"), true);
            else if (r == 2)
                button = new PrimaryButton(QStringLiteral("开始打印"));
            else
                button = new IconButton(QStringLiteral("plus"), 16);
            // Just one cell gets a symbol beside its text; its neighbours in the row show the same
            // button without one.
            if (r == 1 && c == 0)
                button->setSymbol(QStringLiteral("plus"));
            if (r == 3)
                button->setFixedSize(26, 26);
            // The column is the state: 1 is pressed but enabled, 2 is disabled but not pressed,
            // and 0 is neither.
            button->setDown(c == 1);
            button->setEnabled(c != 2);
            grid->addWidget(button, r + 1, c + 1, Qt::AlignLeft);
        }
    }
    column->addWidget(new Card(inner, nullptr));

    auto* tinted = new QLabel(QStringLiteral("卡片里有自己背景的内容，被裁成圆角"));
    tinted->setMargin(16);
    // The label fills its whole rectangle, so square corners would be visible here if the card did
    // not clip its content.
    tinted->setAutoFillBackground(true);
    QPalette tintedColours = tinted->palette();
    tintedColours.setColor(QPalette::Window, Palette::tint());
    tinted->setPalette(tintedColours);
    column->addWidget(new Card(tinted, nullptr));

    const PrintTimeline timeline({{QStringLiteral("earlier"), 1800, 2}, {QStringLiteral("plate"), 2400, 9}},
                                 90, false, QList<PrintTimeline::Batch>{{3, 3}, {2, 1}});
    auto* times = new QWidget;
    auto* timesColumn = new QVBoxLayout(times);
    timesColumn->setContentsMargins(20, 16, 20, 16);
    timesColumn->setSpacing(10);
    timesColumn->addWidget(new PrintTotal(timeline));
    auto* marker = new FinishMarker(timeline, QStringLiteral("plate"));
    // The time zone and the current time are both fixed, so the marker's text in the picture does
    // not change with the machine or the hour.
    marker->setTimeZone(QTimeZone("Asia/Shanghai"));
    marker->setNowSource(
        [] { return QDateTime(QDate(2026, 12, 16), QTime(20, 30), QTimeZone("Asia/Shanghai")); });
    timesColumn->addWidget(marker);
    column->addWidget(new Card(times, nullptr));
    // Takes up the height left over on the page, which would otherwise be spread among the
    // headings and cards.
    column->addStretch();

    page.resize(620, 860);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage image = page.grab().toImage();
    QVERIFY(!image.isNull());

    // Without the variable the picture goes into a folder that is deleted when the test returns,
    // so saving is tested on every run. The folder object has to live until the save is done.
    QTemporaryDir scratch;
    QString folder = qEnvironmentVariable("ZARVO_SHOWCASE_DIR");
    if (folder.isEmpty())
        folder = scratch.path();
    QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("look-showcase.png"))));
}

// Creates the QApplication that qApp refers to and runs the slots. The moc file is included below
// it because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
