#pragma once

#include <QString>

namespace platform {

// True when standard input and standard error are both a terminal, so that a question
// can be asked and answered.
bool CanAskOnTerminal();
// Reads one line from standard input without its line end; false at its end.
bool ReadTerminalLine(QString& line);

} // namespace platform
