#pragma once

#include "data/machinepreset.h"
#include "data/productionplan.h"
#include "data/productionreport.h"
#include "look/printtimeline.h"
#include "planning/planprinter.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class ProductionModel;

// The form of the plan editor without its widgets: what the operator typed
// and chose, the values derived from it and the book, the reactions between
// the fields, and the checks that turn the form into one plan.
//
// Setters are the operator's actions and run the form's reactions (a new
// printer loads its stored kit set-up, a new product empties the counts);
// the inputs the page hands in (printers, the loading flag) never do.
// Every derived value is read from the book as it is at the call.
class PlanEditorModel : public QObject {
    Q_OBJECT
public:
    using Saver = std::function<QFuture<void>(const ProductionPlan&)>;

    static MachinePreset defaultSetup();

    PlanEditorModel(ProductionModel& production, const std::optional<ProductionPlan>& plan,
                    const std::optional<QUuid>& product, std::vector<PlanPrinter> printers, Saver save,
                    QObject* parent = nullptr);

    ProductionModel& production() const { return m_production; }

    // Inputs from the page.
    const std::vector<PlanPrinter>& printers() const { return m_printers; }
    // Until the operator has used the printer picker, the first list that
    // holds printers matches the plan's printer again, as opening the form
    // would have with it: a plan opened before the monitor answered still
    // finds its monitored printer. Nothing else of the form changes.
    void setPrinters(std::vector<PlanPrinter> printers);
    bool printerLoading() const { return m_printerLoading; }
    void setPrinterLoading(bool loading);

    // The form.
    const QUuid& planID() const { return m_planID; }
    const std::optional<QUuid>& productID() const { return m_productID; }
    double date() const { return m_date; }
    const QString& target() const { return m_target; }
    const std::optional<PlanPrinter>& chosenPrinter() const { return m_chosenPrinter; }
    const MachinePreset& setup() const { return m_setup; }
    bool confirmed() const { return m_confirmed; }
    bool fastest() const { return m_fastest; }
    const QString& localID() const { return m_localID; }
    const QString& manualPrinter() const { return m_manualPrinter; }
    const std::map<SlicePlateKey, QString>& copies() const { return m_copies; }
    const std::map<QString, QString>& external() const { return m_external; }
    bool working() const { return m_working; }
    const std::optional<QString>& error() const { return m_error; }

    // Derived from the form and the book.
    std::optional<Product> product() const;
    QString printerName() const;
    QString machineID() const;
    std::optional<qint64> targetValue() const;
    std::vector<ProductionCandidate> candidates() const;
    std::vector<ProductionRun> availableRuns() const;
    CountMap availableExternal() const;
    CountMap quantities() const;
    PrintTimeline timeline() const;
    // The in-editor report; none without a product or a valid target.
    std::optional<ProductionReport> report() const;
    // Stock free for this plan under the component's stock key.
    qint64 available(const ComponentAmount& component) const;

    // The chosen printer is not among the monitored ones.
    bool chosenPrinterUnlisted() const;
    bool showsDeviceField() const;
    bool canSuggest() const;
    // "机时优先 · …" and "少换盘优先 · …"; empty while a suggestion cannot be made.
    QStringList strategyLines() const;
    static QString strategyLine(bool fastest, const ProductionReport& report);
    bool showsRemoveUnavailable() const;

    // The operator's actions.
    void setProductID(const std::optional<QUuid>& product);
    void setDate(double date);
    void setTarget(const QString& text);
    void choosePrinter(const std::optional<PlanPrinter>& printer);
    void setLocalID(const QString& text);
    void setManualPrinter(const QString& text);
    void setProfile(Profile profile);
    void setCapacity(int capacity);
    void setFinalSwap(bool finalSwap);
    void setWait(int seconds);
    void setChangeSeconds(int seconds);
    void setConfirmed(bool confirmed);
    void setFastest(bool fastest);
    void setCopies(const SlicePlateKey& key, const QString& text);
    void setExternal(const QString& code, const QString& text);
    void suggest();
    void removeUnavailable();
    // Takes the stored set-up of the machine identifier, confirmed; without
    // one the set-up stays and needs confirming again.
    void loadSetup();

    // Checks the form and builds the plan; on a failed check sets the error
    // and returns none.
    std::optional<ProductionPlan> submit();
    // Submits and hands the plan to the saver. Returns whether a save
    // started; none starts while one runs.
    bool save();

Q_SIGNALS:
    // Any field, input or error changed.
    void changed();
    // The save succeeded; the sheet closes.
    void saved();

private:
    void fillPrinter();
    void afterMachineChange(const QString& before);

    ProductionModel& m_production;
    std::optional<ProductionPlan> m_plan;
    std::vector<PlanPrinter> m_printers;
    bool m_printerLoading = false;
    Saver m_save;
    bool m_printerTouched = false;
    bool m_printerFilledFromList = false;

    QUuid m_planID;
    std::optional<QUuid> m_productID;
    double m_date = 0;
    QString m_target = QStringLiteral("1");
    std::optional<PlanPrinter> m_chosenPrinter;
    MachinePreset m_setup = defaultSetup();
    bool m_confirmed = false;
    bool m_fastest = true;
    QString m_localID;
    QString m_manualPrinter;
    std::map<SlicePlateKey, QString> m_copies;
    std::map<QString, QString> m_external;
    bool m_working = false;
    std::optional<QString> m_error;
};
