#pragma once

#include "data/filamentpalette.h"

#include <QWidget>

#include <vector>

// The colour chips of a list of swatch identifiers: a tile and the account's
// title each, wrapping onto as many rows as needed. Identifiers the palette
// does not know are left out; with none known the view takes no space.
class FilamentColors : public QWidget {
    Q_OBJECT
public:
    FilamentColors(const std::vector<QString>& ids, const FilamentPalette& palette,
                   QWidget* parent = nullptr);

    // The swatches shown, in list order.
    const std::vector<FilamentSwatch>& swatches() const { return m_swatches; }

private:
    std::vector<FilamentSwatch> m_swatches;
};

// One chip: the tile and the title.
class FilamentChip : public QWidget {
    Q_OBJECT
public:
    FilamentChip(const FilamentSwatch& swatch, const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QString m_title;
};
