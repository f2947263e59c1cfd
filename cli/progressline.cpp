/*
 * Builds the progress text and writes it either over the previous line or as a line of its own.
 * Show drops calls that come too soon after the last output, so callers may report as often as
 * they like. Times are passed in and must all come from the same clock.
 */
#include "cli/progressline.h"

#include "platform/terminal.h"
#include "resources/stringtable.h"

namespace {

constexpr qint64 TERMINAL_INTERVAL_MS = 100;
constexpr qint64 FILE_INTERVAL_MS = 1000;

// Cuts `text` to `columns` terminal columns, counting East Asian wide characters twice,
// so that the line never wraps (a wrapped line cannot be rewritten in place).
QString FitToColumns(const QString& text, int columns)
{
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text[i].unicode();
        const int width = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
                || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
                || (c >= 0xFFE0 && c <= 0xFFE6)
            ? 2
            : 1;
        // With 5 columns, three wide characters need 2, 4 and 6, so the third is dropped and the
        // text ends at 4 columns.
        if (used + width > columns)
            return text.left(i);
        used += width;
    }
    return text;
}

} // namespace

CProgressLine::CProgressLine(QTextStream& err, bool terminal) : m_err(err), m_bTerminal(terminal)
{
}

QString CProgressLine::Text(const CJobProgress& progress, qint64 nowMs)
{
    QString text = progress.StageText();
    const int percent = progress.Percent();
    // A negative percentage means there is no figure to show, so the stage text stands alone.
    if (percent < 0)
        return text;
    text += QStringLiteral("  %1%").arg(percent);
    if (const double rate = progress.Rate(nowMs); rate > 0)
        text += QStringLiteral("  ") + FormatRate(rate);
    // Zero seconds are still shown; only a negative value leaves this part out.
    if (const qint64 left = progress.SecondsLeft(nowMs); left >= 0)
        text += QStringLiteral("  ") + FormatResString(IDS_PROGRESS_REMAINING, {FormatDuration(left)});
    return text;
}

void CProgressLine::Show(const CJobProgress& progress, qint64 nowMs, bool force)
{
    if (!progress.HasStage())
        return;
    // On a terminal an update 50 ms after the last output is dropped, one after 100 ms is shown. A
    // forced one passes and restarts the interval.
    if (!force && nowMs - m_nLastMs < (m_bTerminal ? TERMINAL_INTERVAL_MS : FILE_INTERVAL_MS))
        return;
    m_nLastMs = nowMs;
    const QString text = Text(progress, nowMs);
    if (m_bTerminal) {
        // One column stays free, because filling the last one can already wrap the line: 80
        // columns give 79 characters of room. A width of 1 or less is not used for cutting.
        const int columns = platform::StandardErrorColumns();
        // Carriage return, the text, and "erase to the end of the line".
        m_err << u'\r' << (columns > 1 ? FitToColumns(text, columns - 1) : text) << "\x1b[K" << Qt::flush;
        m_bShown = true;
    } else {
        m_err << text << u'\n' << Qt::flush;
    }
}

void CProgressLine::Clear()
{
    // Set only by terminal output, so a file or pipe never receives the erase sequence, and a
    // second call writes nothing.
    if (!m_bShown)
        return;
    m_err << "\r\x1b[K" << Qt::flush;
    m_bShown = false;
}
