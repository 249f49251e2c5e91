#include "look/productionheading.h"

#include "look/fonts.h"
#include "look/palette.h"

#include <QLabel>
#include <QVBoxLayout>

ProductionHeading::ProductionHeading(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_detail(new QLabel(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Titles and details may carry names typed by the operator.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::system(31, QFont::DemiBold));
    m_title->setObjectName(QStringLiteral("headingTitle"));

    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setFont(Fonts::system(14));
    m_detail->setObjectName(QStringLiteral("headingDetail"));
    QPalette detailColours = m_detail->palette();
    detailColours.setColor(QPalette::WindowText, Palette::secondary());
    m_detail->setPalette(detailColours);
    // An empty detail still holds its line: as tall as a line of Chinese
    // text, whose fallback glyphs stand taller than the primary family's.
    m_detail->setText(QStringLiteral("国"));
    m_detail->setMinimumHeight(m_detail->sizeHint().height());

    stack->addWidget(m_title, 0, Qt::AlignLeft);
    stack->addWidget(m_detail, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    setTitle(title);
    setDetail(detail);
}

QString ProductionHeading::title() const {
    return m_title->text();
}

QString ProductionHeading::detail() const {
    return m_detail->text();
}

void ProductionHeading::setTitle(const QString& title) {
    m_title->setText(title);
}

void ProductionHeading::setDetail(const QString& detail) {
    m_detail->setText(detail);
}

#include "moc_productionheading.cpp"
