#pragma once

// Makes the texts Qt itself supplies (the buttons of message boxes, the file dialog's
// labels and its type column, the context menus of edit fields) Japanese like every other
// text of the program, whatever the locale: Qt's own Japanese translation, then a small
// one of the program's for the texts Qt's lacks, and Japanese as the default locale, in
// which Qt names file types. Every program with windows calls it once at start, after the
// application exists. False when Qt's translation is not installed; Qt's texts then stay
// English but for those of the program's own translation.
bool InstallSystemTexts();
