#pragma once

// Makes the texts Qt itself supplies (the buttons of message boxes, the file dialog's
// labels, the context menus of edit fields) Japanese like every other text of the program,
// whatever the locale, by installing Qt's own Japanese translation in the application.
// Every program with windows calls it once at start, after the application exists.
// False when the translation is not installed; Qt's texts then stay English.
bool InstallSystemTexts();
