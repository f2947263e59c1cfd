#pragma once

#include "engine/jobprogress.h"

#include <QTextStream>

// The job's progress on standard error. On a terminal it is one line, rewritten in place
// at most ten times a second and cut to the terminal's width; elsewhere (--progress into a
// file or pipe) a line of its own at most once a second.
class CProgressLine
{
public:
    CProgressLine(QTextStream& err, bool terminal);

    // Shows the progress; `force` at the start of a stage, which is always shown.
    void Show(const CJobProgress& progress, qint64 nowMs, bool force);
    // Takes the line away on a terminal, before other output.
    void Clear();

    // The text of the line.
    static QString Text(const CJobProgress& progress, qint64 nowMs);

private:
    QTextStream& m_err;
    bool m_bTerminal;
    bool m_bShown = false;
    qint64 m_nLastMs = 0;
};
