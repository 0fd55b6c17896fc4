#pragma once

class QString;

// Qt's own texts (the standard context menus of edits, buttons of standard dialogs) in Russian, as
// the rest of the program speaks. The catalogue comes from the system's Qt translations; without
// it those texts stay English and nothing else changes. Needs the application object.
// Returns true when the catalogue was found and installed.
bool InstallQtTranslations();

// Where the catalogue is looked for.
QString QtTranslationsFolder();
