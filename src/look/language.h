#pragma once

#include <QLocale>

class QCoreApplication;

// The workbench speaks Chinese on every desktop.
namespace Language {

// Loads Qt's own Chinese texts, so the system's file, colour and message
// dialogs and the network's error descriptions read in Chinese too, whatever
// the desktop's language. False when Qt's translations are not installed.
// Loading again does nothing.
bool loadQtTranslations(QCoreApplication& application);

// The locale every number, date and amount is written in: the desktop's,
// unless it names no language (the C or POSIX locale of a bare machine);
// then the one of mainland China.
QLocale formatLocale(const QLocale& system);

// Makes formatLocale(system) the default locale of the process.
void settleLocale(const QLocale& system = QLocale::system());

} // namespace Language
