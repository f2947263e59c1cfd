#pragma once

#include <QString>

// Replaces every %1, %2 and %3 of a command-line template, in one left-to-right scan:
// %1 and %2 by the given values, %3 by "*.*". Inserted text is never scanned again, and
// any other "%" sequence stays as written.
void ExpandCmdLine(QString& commandLine, const QString& value1, const QString& value2);
