#pragma once

#include <QString>

#include <functional>

class QObject;

// Opens a document with the program the desktop associates with it, through the desktop's
// opener (xdg-open), which runs beside the program. Returns a number above 32 once the
// opener has started; otherwise one of the shell's own failure numbers: 2 when the file
// does not exist, 31 when no opener could be started. An opener that ends with a failure
// (xdg-open exits 4 when no program opens the file) is reported later, on the thread of
// `context` and only while it lives: `failed` gets 31 and the opener's reason, what it
// printed or else its exit status.
int ShellOpenDocument(const QString& path, QObject* context,
                      const std::function<void(int result, const QString& reason)>& failed);

constexpr int SHELL_ERROR_FILE_NOT_FOUND = 2;
constexpr int SHELL_ERROR_NO_ASSOCIATION = 31;
