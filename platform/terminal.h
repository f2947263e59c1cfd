#pragma once

#include <QString>

namespace platform {

// True when standard input and standard error are both a terminal, so that a question
// can be asked and answered.
bool CanAskOnTerminal();
// Reads one line from standard input without its line end; false at its end, and false
// as soon as `interruptFd` (when not -1) becomes readable.
bool ReadTerminalLine(QString& line, int interruptFd = -1);

// True when standard error is a terminal.
bool StandardErrorIsTerminal();
// The width of the terminal on standard error in columns; 0 when it has none.
int StandardErrorColumns();

} // namespace platform
