/*
 * Shows text without its carriage returns and maps each shown position to its source index, so
 * that copying from unedited text cuts the selection out of the source.
 */
#include "ui/common/multilineedit.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

CMultiLineEdit::CMultiLineEdit(QWidget* parent) : QPlainTextEdit(parent)
{
}

void CMultiLineEdit::SetText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    m_arrSourceIndex.clear();
    m_arrSourceIndex.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            // CR LF is one line break, given by its LF; a lone CR shows nothing.
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                // The break maps to its CR: "a\r\nb" gives 0, 1, 3, 4, and copying the break alone
                // takes source 1 up to 3.
                m_arrSourceIndex.append(i);
                shown += u'\n';
                ++i;
            }
            continue;
        }
        m_arrSourceIndex.append(i);
        shown += text[i];
    }
    m_arrSourceIndex.append(text.size());
    m_strText = text;
    setPlainText(shown);
}

QMimeData* CMultiLineEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const qsizetype start = cursor.selectionStart();
    const qsizetype end = cursor.selectionEnd();
    // An edit shifts positions away from the map; before the first SetText the map is empty, so
    // even position 0 falls back here.
    if (document()->isModified() || end >= m_arrSourceIndex.size())
        return QPlainTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(m_strText.mid(m_arrSourceIndex[start], m_arrSourceIndex[end] - m_arrSourceIndex[start]));
    return data;
}
