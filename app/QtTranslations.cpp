/*
 * Swaps the application's Qt translator for one that matches the interface language, keeping a
 * guarded pointer to the translator installed by the previous call.
 */
#include "QtTranslations.h"

#include "TextHelpers.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

void LoadQtTranslations()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    // The translator is parented to the application, and the QPointer reads null once that
    // translator is destroyed.
    static QPointer<QTranslator> s_installed;
    if (s_installed) {
        QCoreApplication::removeTranslator(s_installed);
        delete s_installed;
    }
    // A language without the text gets the key back, which names no locale: Qt's English stays.
    const QLocale locale(LangText(L"Qt_Locale"));
    auto *translator = new QTranslator(application);
    // The old translator is already removed, so the C locale or a failed load leaves Qt's English
    // in place.
    if (locale.language() != QLocale::C &&
        translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        s_installed = translator;
    } else {
        delete translator;
    }
}
