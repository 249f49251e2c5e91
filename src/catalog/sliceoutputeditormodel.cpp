/*
 * Holds the editable rows beside the draft and takes them through checking and saving, with
 * changed() announcing each new state.
 */
#include "catalog/sliceoutputeditormodel.h"

#include "catalog/sheetsave.h"
#include "composer/platerror.h"

SliceOutputEditorModel::SliceOutputEditorModel(SliceOutputDraft draft, Save save, QObject* parent)
    : QObject(parent)
    , m_draft(std::move(draft))
    , m_save(std::move(save))
    , m_rows(m_draft.rows()) {}

void SliceOutputEditorModel::setColorsConfirmed(bool confirmed) {
    if (m_colorsConfirmed == confirmed)
        return;
    m_colorsConfirmed = confirmed;
    Q_EMIT changed();
}

void SliceOutputEditorModel::submit() {
    if (m_working)
        return;
    std::vector<ProductPlate> plates;
    try {
        plates = m_draft.finished(m_rows, m_colorsConfirmed);
    } catch (const PlateError& failure) {
        setError(failure.message());
        return;
    }
    // Set before the save starts, because a start that throws calls the failure callback at once,
    // and that callback clears the flag.
    m_working = true;
    m_error.reset();
    Q_EMIT changed();
    runSheetSave(
        this, [this, plates] { return m_save(plates); },
        [this](const QString& message) {
            m_working = false;
            setError(message);
        },
        [this] {
            // The flag is still up while saved() is delivered, so a submit() from a directly
            // connected slot returns without saving again.
            Q_EMIT saved();
            m_working = false;
            Q_EMIT changed();
        });
}

void SliceOutputEditorModel::setError(std::optional<QString> error) {
    m_error = std::move(error);
    Q_EMIT changed();
}

#include "moc_sliceoutputeditormodel.cpp"
