#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>

class QMimeData;

// A multi-line edit that keeps its text as given, as an edit control does: a line feed
// breaks the line whether a carriage return comes before it or not, and a carriage return
// alone breaks nothing and shows nothing (libraries print "50%\r100%"). Copying gives back
// the given text of the selection, carriage returns included, as long as the text was not
// edited since it was set.
class CMultiLineEdit : public QPlainTextEdit
{
public:
    explicit CMultiLineEdit(QWidget* parent);

    void SetText(const QString& text);

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    QString m_strText;
    // For each position of the document, and one past its end: the index in m_strText.
    QList<qsizetype> m_arrSourceIndex;
};
