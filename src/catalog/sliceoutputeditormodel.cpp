#include "catalog/sliceoutputeditormodel.h"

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
    m_working = true;
    m_error.reset();
    Q_EMIT changed();
    QFuture<void> saving;
    try {
        saving = m_save(plates);
    } catch (const std::exception& failure) {
        m_working = false;
        setError(errorText(failure));
        return;
    }
    saving.then(this, [this](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const std::exception& failure) {
            m_working = false;
            setError(errorText(failure));
            return;
        }
        Q_EMIT saved();
        m_working = false;
        Q_EMIT changed();
    });
}

void SliceOutputEditorModel::setError(std::optional<QString> error) {
    m_error = std::move(error);
    Q_EMIT changed();
}
