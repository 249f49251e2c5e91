#pragma once

#include "data/exportreceipt.h"

#include <QImage>
#include <QWidget>

#include <functional>

// One receipt of the print log: its file, counts and times, the two actions
// and the strip of its plates.
class ReceiptRow : public QWidget {
    Q_OBJECT
public:
    // The decoded picture of an item's preview data (null: the placeholder).
    using Previews = std::function<QImage(const QByteArray& data)>;

    ReceiptRow(const ExportReceipt& receipt, Previews previews, QWidget* parent = nullptr);

    const ExportReceipt& receipt() const { return m_receipt; }

    // The height every row takes, whatever its receipt.
    static int rowHeight();
    // The size of one plate card of the strip.
    static QSize itemSize();

Q_SIGNALS:
    void markPrintedRequested(const QUuid& id);
    void openRequested(const ExportReceipt& receipt);

private:
    ExportReceipt m_receipt;
    Previews m_previews;
};
