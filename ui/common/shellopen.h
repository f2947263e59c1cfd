#pragma once

#include <QString>

// Opens a document with the program the desktop associates with it. Returns a number
// above 32 on success; on failure one of the shell's own failure numbers: 2 when the file
// does not exist, 31 when no program could be started for it.
int ShellOpenDocument(const QString& path);

constexpr int SHELL_ERROR_FILE_NOT_FOUND = 2;
constexpr int SHELL_ERROR_NO_ASSOCIATION = 31;
