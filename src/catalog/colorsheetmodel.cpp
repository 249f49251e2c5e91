/*
 * Holds the state behind a sheet of filament colours: its own palette, the swatch last pressed,
 * and an edit that either adds a colour or renames one. Whether a selection was passed in decides
 * the mode; with one, pressing swatches toggles them, without one it just marks the swatch to
 * rename. Edits change the model's palette first, and save then hands it to the apply function
 * together with the chosen ids. Views follow the changed signal and read the texts again.
 */
#include "catalog/colorsheetmodel.h"

#include "catalog/sheetsave.h"
#include "composer/platerror.h"

#include <QColorSpace>

#include <cmath>

QColor ColorSheetModel::initialColor() {
    return QColor(0, 122, 255);
}

std::optional<QString> ColorSheetModel::hexText(const QColor& color) {
    if (!color.isValid())
        return std::nullopt;
    // Extended RGB keeps components outside 0…1, which the rule below limits.
    const QColor rgb = color.toExtendedRgb();
    if (!rgb.isValid())
        return std::nullopt;
    // A component of 1.2 is cut to 1 and gives FF, a negative one gives 00. NaN and infinity are
    // not finite and give 00 as well.
    auto byte = [](float component) {
        if (!std::isfinite(component) || component < 0)
            return 0;
        // Halves round away from zero: 0.5 gives 128.
        return int(std::round(std::min(component, 1.0f) * 255.0f));
    };
    return QString::asprintf("%02X%02X%02X", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
}

ColorSheetModel::ColorSheetModel(FilamentPalette palette, std::optional<QStringList> selection, Apply apply,
                                 QObject* parent)
    : QObject(parent)
    , m_palette(std::move(palette))
    , m_selected(selection.value_or(QStringList()))
    , m_selecting(selection.has_value())
    , m_apply(std::move(apply)) {}

void ColorSheetModel::setName(const QString& name) {
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void ColorSheetModel::setColor(const QColor& color) {
    m_color = color;
    Q_EMIT changed();
}

QString ColorSheetModel::title() const {
    return m_selecting ? QStringLiteral("选择耗材颜色") : QStringLiteral("我的耗材色板");
}

QString ColorSheetModel::hint() const {
    return m_selecting ? QStringLiteral("点选色块，可多选。改名只在当前账号生效。")
                       : QStringLiteral("点选要改名的色块，或添加自定义颜色。");
}

QString ColorSheetModel::confirmText() const {
    if (m_working)
        return QStringLiteral("正在保存…");
    return m_selecting ? QStringLiteral("应用颜色") : QStringLiteral("保存色板");
}

QString ColorSheetModel::countText() const {
    return QStringLiteral("已选 %1 色").arg(m_selected.size());
}

QString ColorSheetModel::namePlaceholder() const {
    return m_adding ? QStringLiteral("自定义颜色名称") : QStringLiteral("我的颜色名称");
}

// True while an existing swatch is being renamed and the palette holds a name of the user's own
// for it.
bool ColorSheetModel::canRestoreDefault() const {
    return m_editing && !m_adding && m_active && m_palette.swatch(*m_active) &&
           m_palette.names.count(*m_active) > 0;
}

// Lists each family once, in the order of first appearance: A, B, A gives A, B.
QStringList ColorSheetModel::families() const {
    QStringList families;
    for (const FilamentSwatch& swatch : m_palette.swatches())
        if (!families.contains(swatch.family))
            families.append(swatch.family);
    return families;
}

std::vector<FilamentSwatch> ColorSheetModel::swatches(const QString& family) const {
    std::vector<FilamentSwatch> kept;
    for (const FilamentSwatch& swatch : m_palette.swatches())
        if (swatch.family == family)
            kept.push_back(swatch);
    return kept;
}

bool ColorSheetModel::isSelected(const QString& id) const {
    return m_selecting && m_selected.contains(id);
}

void ColorSheetModel::press(const QString& id) {
    // An edit refers to the active swatch, so presses are ignored until it is committed or
    // cancelled.
    if (m_editing)
        return;
    m_active = id;
    if (m_selecting) {
        if (m_selected.contains(id))
            m_selected.removeAll(id);
        else
            m_selected.append(id);
    }
    Q_EMIT changed();
}

void ColorSheetModel::beginRename() {
    if (!m_active)
        return;
    const std::optional<FilamentSwatch> swatch = m_palette.swatch(*m_active);
    if (!swatch)
        return;
    m_adding = false;
    m_editing = true;
    m_error.reset();
    m_name = m_palette.title(*swatch);
    Q_EMIT changed();
}

void ColorSheetModel::renameSwatch(const QString& id) {
    m_active = id;
    beginRename();
    // beginRename returns without a signal for an unknown id, but the active swatch has changed
    // all the same.
    Q_EMIT changed();
}

void ColorSheetModel::beginAdd() {
    m_adding = true;
    m_editing = true;
    m_error.reset();
    m_name.clear();
    Q_EMIT changed();
}

void ColorSheetModel::cancelEdit() {
    m_editing = false;
    m_error.reset();
    Q_EMIT changed();
}

// A PlateError leaves the edit open with its message, so the user can correct the name and try
// again. A colour that was added becomes the active one and, when selecting, is chosen at once.
void ColorSheetModel::commitColor() {
    try {
        if (m_adding) {
            const std::optional<QString> hex = hexText(m_color);
            if (!hex)
                throw PlateError(QStringLiteral("无法读取这个颜色。"));
            const QString id = m_palette.add(m_name, *hex);
            m_active = id;
            if (m_selecting)
                m_selected.append(id);
        } else if (m_active) {
            m_palette.rename(*m_active, m_name);
        }
    } catch (const PlateError& failure) {
        setError(failure.message());
        return;
    }
    m_editing = false;
    m_error.reset();
    Q_EMIT changed();
}

void ColorSheetModel::restoreDefault() {
    if (!m_active)
        return;
    if (const std::optional<FilamentSwatch> swatch = m_palette.swatch(*m_active))
        m_name = swatch->name;
    commitColor();
}

void ColorSheetModel::save() {
    if (m_working)
        return;
    m_working = true;
    Q_EMIT changed();
    // Copied now, so presses made during the save do not alter the chosen ids it sends.
    const QStringList chosen = m_selecting ? m_selected : QStringList();
    runSheetSave(
        this, [this, chosen] { return m_apply(m_palette, chosen); },
        [this](const QString& message) {
            m_working = false;
            setError(message);
        },
        [this] {
            // Emitted while m_working is still set, so a receiver that calls save again here gets
            // turned away.
            Q_EMIT saved();
            m_working = false;
            Q_EMIT changed();
        });
}

void ColorSheetModel::setError(std::optional<QString> error) {
    m_error = std::move(error);
    Q_EMIT changed();
}

#include "moc_colorsheetmodel.cpp"
