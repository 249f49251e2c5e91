#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

// The application that opens exported continuous-print files: the one the
// operator chose (a desktop entry id kept in the settings under
// "zarvoOpeningApp"), else the desktop's default for the file kind. Backed
// by GIO, so the choice and the default are those every other program on
// the desktop sees.
namespace OutputApplication {

// One application the operator may choose.
struct Choice {
    QString id;   // desktop entry id, e.g. "org.example.Slicer.desktop"
    QString name; // its display name

    bool operator==(const Choice&) const = default;
};

// The settings key of the chosen application.
QString settingKey();
// The stored choice; empty when none is stored.
QString setting();

// The name to show for a stored choice: an installed entry's display name,
// the id without ".desktop" for one that was removed since, and for an
// empty choice the desktop default's name with "（系统默认）", or
// "系统默认程序" when the desktop has none.
QString name(const QString& id);

// Opens `file` with the stored choice, read afresh at every call. The
// future fails with a PlateError carrying the sentence to show; the setting
// is never changed.
QFuture<void> open(const QUrl& file);

// Opens `folder` with the desktop's default application for folders. The
// future fails when there is none or it could not be started.
QFuture<void> openFolder(const QUrl& folder);

// The applications the desktop offers in its menus, by name.
QList<Choice> installed();

} // namespace OutputApplication
