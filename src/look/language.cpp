/*
 * Settles the language of Qt's own texts and the locale for formatting, two separate choices: the
 * texts are Chinese, while the formats follow the given system locale where it names a language.
 */
#include "look/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool Language::loadQtTranslations(QCoreApplication& application) {
    const QString name = QStringLiteral("qtTranslations");
    // The object name marks a translator that an earlier call loaded.
    if (application.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(&application);
    translator->setObjectName(name);
    // qtbase holds the dialogs' and the network's texts.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Removed so that the next call does not find it and report success.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

QLocale Language::formatLocale(const QLocale& system) {
    if (system.language() == QLocale::C || system.language() == QLocale::AnyLanguage)
        return QLocale(QLocale::Chinese, QLocale::China);
    return system;
}

void Language::settleLocale(const QLocale& system) {
    QLocale::setDefault(formatLocale(system));
}
