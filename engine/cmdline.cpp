/*
 * Expands a template in place, with one index that moves over plain characters and inserted
 * values.
 */
#include "engine/cmdline.h"

void ExpandCmdLine(QString& commandLine, const QString& value1, const QString& value2)
{
    static const QString allFiles = QStringLiteral("*.*");
    qsizetype p = 0;
    // The last character never starts a placeholder.
    while (p < commandLine.size() - 1) {
        if (commandLine[p] != u'%') {
            ++p;
            continue;
        }
        const QChar digit = commandLine[p + 1];
        const QString* value = digit == u'1' ? &value1 : digit == u'2' ? &value2 : digit == u'3' ? &allFiles : nullptr;
        if (!value) {
            ++p;
            continue;
        }
        commandLine.replace(p, 2, *value);
        // Jumping over the inserted text keeps a "%2" that is part of value1 as written.
        p += value->size();
    }
}
