#pragma once

#include <QString>

// Causes of a file error in a settings file: the number appended to the error text.
enum FileErrorCause : int {
    FILEERR_NONE = 0,
    FILEERR_GENERIC = 1, // also every failure while reading
    FILEERR_NOT_FOUND = 2,
    FILEERR_BAD_PATH = 3,
    FILEERR_TOO_MANY_OPEN = 4,
    FILEERR_ACCESS_DENIED = 5,
    FILEERR_INVALID_FILE = 6,
    FILEERR_REMOVE_CURRENT_DIR = 7,
    FILEERR_DIRECTORY_FULL = 8,
    FILEERR_BAD_SEEK = 9,
    FILEERR_HARD_IO = 10,
    FILEERR_SHARING_VIOLATION = 11,
    FILEERR_LOCK_VIOLATION = 12,
    FILEERR_DISK_FULL = 13, // also every failed write of a line and failed close after writing
    FILEERR_END_OF_FILE = 14,
};

// The cause an errno value reports; 0 gives FILEERR_NONE.
int FileErrorCauseOf(int code);

// The cause's text naming the file, cut to 511 characters and trimmed, then the cause
// number in parentheses: "...(5)". An unknown cause gets the unspecified error's text.
QString FormatFileError(int cause, const QString& path);
