#pragma once

#include "data/filamentpalette.h"

#include <QColor>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The state and rules of the filament colour sheet, without widgets. With a
// selection the sheet picks colours (picking mode); without one it only
// edits the palette (palette mode). The sheet works on its own copy of the
// palette and hands it over only through `apply`.
class ColorSheetModel : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<QFuture<void>(FilamentPalette, QStringList)>;

    // The colour picker's first value.
    static QColor initialColor();
    // Six upper-case hex digits of the colour in sRGB, red first; none for a
    // colour that cannot be given in sRGB.
    static std::optional<QString> hexText(const QColor& color);

    ColorSheetModel(FilamentPalette palette, std::optional<QStringList> selection, Apply apply,
                    QObject* parent = nullptr);

    const FilamentPalette& palette() const { return m_palette; }
    const QStringList& selected() const { return m_selected; }
    bool selecting() const { return m_selecting; }
    const std::optional<QString>& active() const { return m_active; }
    bool editing() const { return m_editing; }
    bool adding() const { return m_adding; }
    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);
    bool working() const { return m_working; }
    const std::optional<QString>& error() const { return m_error; }

    QString title() const;
    QString hint() const;
    QString confirmText() const;
    // "已选 N 色", counting identifiers the palette no longer knows too.
    QString countText() const;
    QString namePlaceholder() const;
    bool renameEnabled() const { return m_active.has_value() && !m_working; }
    bool addEnabled() const { return !m_working; }
    bool cancelEnabled() const { return !m_working; }
    bool confirmEnabled() const { return !m_working && !m_editing; }
    // Renaming a swatch that carries the account's own title.
    bool canRestoreDefault() const;

    // Family titles in the order of their first swatch; "我的自定义" comes
    // last, once a custom colour exists.
    QStringList families() const;
    std::vector<FilamentSwatch> swatches(const QString& family) const;
    bool isSelected(const QString& id) const;
    bool isActive(const QString& id) const { return m_active == id; }

    // A swatch was pressed: it becomes active, and in picking mode its
    // identifier is toggled in the selection. Ignored while editing.
    void press(const QString& id);
    // "改名…": renames the active swatch.
    void beginRename();
    // "改名…" of a swatch's own menu.
    void renameSwatch(const QString& id);
    // "自定义…": adds a colour; the picker keeps its last value.
    void beginAdd();
    void cancelEdit();
    // "确认"; on failure the error line shows and the editor stays open.
    void commitColor();
    // "恢复默认": back to the swatch's own name.
    void restoreDefault();
    // Hands the palette and the selection to `apply`; `saved` follows a
    // success, the error line a failure.
    void save();

Q_SIGNALS:
    void changed();
    void saved();

private:
    void setError(std::optional<QString> error);

    FilamentPalette m_palette;
    QStringList m_selected;
    bool m_selecting;
    Apply m_apply;
    std::optional<QString> m_active;
    bool m_editing = false;
    bool m_adding = false;
    QString m_name;
    QColor m_color = initialColor();
    bool m_working = false;
    std::optional<QString> m_error;
};
