#pragma once

#include "catalog/sliceoutputdraft.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

// The slice output editor's state and submit, without widgets.
class SliceOutputEditorModel : public QObject {
    Q_OBJECT
public:
    using Save = std::function<QFuture<void>(std::vector<ProductPlate>)>;

    SliceOutputEditorModel(SliceOutputDraft draft, Save save, QObject* parent = nullptr);

    const SliceOutputDraft& draft() const { return m_draft; }
    // The output rows of each plate, by the plate's position.
    std::vector<std::vector<ComponentDraft>>& rows() { return m_rows; }
    bool colorsConfirmed() const { return m_colorsConfirmed; }
    void setColorsConfirmed(bool confirmed);
    bool working() const { return m_working; }
    const std::optional<QString>& error() const { return m_error; }

    // Checks every plate and hands the finished plates to `save`; `saved`
    // follows a success, the error line a failure.
    void submit();

Q_SIGNALS:
    void changed();
    void saved();

private:
    void setError(std::optional<QString> error);

    SliceOutputDraft m_draft;
    Save m_save;
    std::vector<std::vector<ComponentDraft>> m_rows;
    bool m_colorsConfirmed = false;
    bool m_working = false;
    std::optional<QString> m_error;
};
