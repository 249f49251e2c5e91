#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

// A printer's picture, or the maker's logo when there is none, fitted into
// the widget with its proportions kept; an empty frame when neither exists.
class PrinterPictureView : public QWidget {
    Q_OBJECT
public:
    explicit PrinterPictureView(QWidget* parent = nullptr);

    void setPrinter(const QString& selection, const std::optional<QString>& reported, const QString& name);
    const QString& key() const { return m_key; }
    bool hasImage() const { return m_image.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_key;
    bool m_loaded = false;
    std::optional<QImage> m_image;
};
