#pragma once

#include "look/card.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class IconButton;
class QuietButton;
class ToggleSwitch;
class QueueHost;
struct SwapOptions;

// One application the operator can choose to open exported files.
struct ApplicationChoice {
    QString id;   // what the setting stores
    QString name; // shown in the list
    QIcon icon;
};

// Where the card learns about applications: the name shown for a stored
// choice (empty for the desktop default) and the installed applications.
struct ApplicationSource {
    std::function<QString(const QString& id)> name;
    std::function<QList<ApplicationChoice>()> installed;
};

// One whole-number option as a text field with a two-button stepper. The
// field shows the value in the widget's locale without group separators;
// Return or leaving it takes typed text that reads as an int, and anything
// else puts the stored value back. Typed values outside the range are kept
// (the export refuses them); the stepper only moves within the range.
class NumberRow : public QWidget {
    Q_OBJECT
public:
    NumberRow(const QString& title, const QString& unit, int minimum, int maximum, QWidget* parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    QLineEdit* field() const { return m_field; }
    IconButton* upButton() const { return m_up; }
    IconButton* downButton() const { return m_down; }

Q_SIGNALS:
    // The operator set a new value.
    void edited(int value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void commit();
    void step(int by);
    void showValue();

    int m_minimum;
    int m_maximum;
    int m_value = 0;
    QLineEdit* m_field = nullptr;
    IconButton* m_up = nullptr;
    IconButton* m_down = nullptr;
};

// The swap settings beside the queue: kit model, head-wrap detection, swap
// after the last plate, bed temperature and wait, and the application that
// opens exports. It edits the queue's options and the window's opening
// application; every change of the options forgets the last export.
class SwapSettingsCard : public Card {
    Q_OBJECT
public:
    explicit SwapSettingsCard(QueueHost& host, QWidget* parent = nullptr);

    void setApplicationSource(ApplicationSource source);

    QComboBox* kitPicker() const { return m_kit; }
    // The symbol shown beside the picker.
    QString kitSymbol() const { return m_kitSymbol; }
    ToggleSwitch* headDetectionSwitch() const { return m_headDetection; }
    ToggleSwitch* finalSwapSwitch() const { return m_finalSwap; }
    ToggleSwitch* bedSwitch() const { return m_bedSwitch; }
    ToggleSwitch* waitSwitch() const { return m_waitSwitch; }
    // Null while the option is off.
    NumberRow* bedRow() const { return m_bedRow; }
    NumberRow* waitRow() const { return m_waitRow; }
    QLabel* applicationName() const { return m_applicationName; }
    QuietButton* chooseButton() const { return m_choose; }
    QuietButton* resetButton() const { return m_reset; }

    // The chooser dialog; the caller opens it.
    QDialog* makeChooser();

private:
    void refreshOptions();
    void refreshApplication();
    void change(const std::function<void(SwapOptions&)>& edit);
    void chooseApplication();
    ToggleSwitch* addSwitchRow(QVBoxLayout* body, const QString& title, const QString& detail);

    QueueHost& m_host;
    ApplicationSource m_source;
    QVBoxLayout* m_body = nullptr;
    QVBoxLayout* m_bedSlot = nullptr;
    QVBoxLayout* m_waitSlot = nullptr;
    QLabel* m_kitIcon = nullptr;
    QString m_kitSymbol;
    QComboBox* m_kit = nullptr;
    ToggleSwitch* m_headDetection = nullptr;
    ToggleSwitch* m_finalSwap = nullptr;
    ToggleSwitch* m_bedSwitch = nullptr;
    ToggleSwitch* m_waitSwitch = nullptr;
    NumberRow* m_bedRow = nullptr;
    NumberRow* m_waitRow = nullptr;
    QLabel* m_applicationName = nullptr;
    QuietButton* m_choose = nullptr;
    QuietButton* m_reset = nullptr;
};
