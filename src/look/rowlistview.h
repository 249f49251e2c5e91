#pragma once

#include <QList>
#include <QListView>
#include <QRect>
#include <QString>

// One control that a delegate paints inside a row: what assistive
// technology reads and presses, and what the keyboard moves between.
struct RowControl {
    enum class Kind {
        Button,     // pressed by Enter or Space
        MenuButton, // opens a menu when pressed
        Picture,    // only read out, never focused
    };
    Kind kind = Kind::Button;
    QString name;
    QRect rect; // viewport coordinates
    bool enabled = true;
    // What the control does, one number per action in every row (the
    // delegate's own numbering); -1 when its place in the row says it. The
    // keyboard focus stays on the action when it moves to another row or
    // the row's controls change.
    int action = -1;
};

// Implemented by a delegate whose rows carry painted controls.
class RowControls {
public:
    virtual ~RowControls() = default;
    // The controls of the row drawn at `row`, in reading order.
    virtual QList<RowControl> rowControls(const QModelIndex& index, const QRect& row) const = 0;
    // Does what a click on control `control` does. A menu opens at `anchor`
    // (global coordinates).
    virtual void pressRowControl(const QModelIndex& index, int control, const QPoint& anchor) = 0;
};

// A list of painted rows that keyboard and assistive technology can use as
// if each row and each painted button were a widget of its own.
//
// Up and Down (and the other cursor keys of a list) move between rows. Left
// and Right move between the controls of the current row; Tab and Backtab
// do too, and leave the list past the row's last (or before its first)
// control. Enter or Space presses the focused control, or the row itself
// when rows are pressable; the menu key or Shift+F10 opens the row's menu:
// its menu button's, or else the context menu of the row (the list's
// context-menu request, made on the row).
//
// Assistive technology sees the list, one item per row (named by the row's
// accessible text and description) and, inside, one button per control
// with the press action; the menu a menu button opened is that button's
// child while it is open, and a context menu popped up on a row (by
// popup(), not exec()) the row's last child.
class RowListView : public QListView {
    Q_OBJECT
public:
    explicit RowListView(QWidget* parent = nullptr);

    // The focused control of the current row; -1 for the row itself.
    int focusedControl() const { return m_control; }
    void setFocusedControl(int control);

    // Rows that are pressed as a whole: Enter, Space and the row's press
    // action emit activated().
    void setRowsPressable(bool pressable) { m_rowsPressable = pressable; }
    bool rowsPressable() const { return m_rowsPressable; }

    // A boolean role that marks the selected row; 0 (the default) asks the
    // selection model.
    void setSelectedRole(int role) { m_selectedRole = role; }
    bool isRowSelected(const QModelIndex& index) const;

    QList<RowControl> controls(const QModelIndex& index) const;
    // Presses a control as a click would; a disabled one does nothing.
    void pressControl(const QModelIndex& index, int control);
    void pressRow(const QModelIndex& index);
    // The menu that a menu button of the row opened, while it is open; with
    // `control` -1, the menu the row itself opened on a context-menu request.
    QWidget* openMenu(const QModelIndex& index, int control) const;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The control of `index` that does `action`, or the one at `place` when
    // the delegate numbers no actions; -1 for none (or, with `focusable`,
    // none that takes focus).
    int controlDoing(const QModelIndex& index, int action, int place, bool focusable) const;
    // Keeps the menu that pressing a menu button (or, with `control` -1, a
    // context-menu request on the row) opened, when one opened.
    void keepMenu(const QModelIndex& index, int control, QWidget* before);
    // Opens the current row's menu as the menu key does: its menu button's,
    // or else its own.
    void requestMenu();
    // The next control of the current row that takes focus, from `from` in
    // `step` direction; -1 past the first, controls.size() past the last.
    int nextControl(int from, int step) const;
    bool stepControl(int step);
    void announceFocus();

    int m_control = -1;
    int m_action = -1;
    bool m_rowsPressable = false;
    bool m_requestingMenu = false;
    int m_selectedRole = 0;
};
