#pragma once

#include "catalog/componentdraft.h"
#include "data/filamentpalette.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

// The bill-of-materials rows: one block per draft and "添加组件". With a
// palette each block also shows printed/bought, name, stock code and, given
// `onColors`, its colours; without one only code, quantity and remove.
// The drafts stay the owner's: edits are written into its list.
class ComponentRows : public QWidget {
    Q_OBJECT
public:
    ComponentRows(QStringList allowed, std::vector<ComponentDraft>* rows,
                  std::optional<FilamentPalette> palette, std::function<void(const QUuid&)> onColors,
                  QWidget* parent = nullptr);

    // Builds the blocks again from the list (after the owner changed it).
    void reload();
    void setPalette(const FilamentPalette& palette);

    QPushButton* addButton() const { return m_add; }

Q_SIGNALS:
    void edited();

private:
    QWidget* block(const ComponentDraft& draft);
    ComponentDraft* draft(const QUuid& id);
    void changeRows(const std::function<void()>& change);

    QStringList m_allowed;
    std::vector<ComponentDraft>* m_rows;
    std::optional<FilamentPalette> m_palette;
    std::function<void(const QUuid&)> m_onColors;
    QVBoxLayout* m_blocks;
    QPushButton* m_add;
};
