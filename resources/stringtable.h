#pragma once

#include "resources/stringids.h"
#include "resources/textformat.h"

#include <QString>

// The program's texts by ID; an unknown ID gives an empty text.
QString LoadResString(int id);

// A text of the table filled printf-style (see FormatText).
inline QString FormatResString(int id, std::initializer_list<CFormatArg> args)
{
    return FormatText(LoadResString(id), args);
}
