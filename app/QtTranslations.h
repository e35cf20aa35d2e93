// Qt's own texts (the standard buttons Yes, No, Retry, Cancel, OK of the message boxes and button
// boxes) in the interface language: Qt's translation files for the locale that the current
// language's text "Qt_Locale" names, from Qt's translations folder.
#ifndef DUPLICATOR_QTTRANSLATIONS_H
#define DUPLICATOR_QTTRANSLATIONS_H

// Replaces the Qt translation installed before by the one of the current interface language; Qt's
// built-in English when there is none. Call it whenever the interface language is set or changed,
// once the application object exists. Open windows retranslate their standard buttons.
void LoadQtTranslations();

#endif
