#pragma once

#include "settings/settingdata.h"
#include "ui/common/dialogbase.h"
#include "ui/common/windeferlayout.h"

#include <QString>

class CMultiLineEdit;

// The result window: the job log of the last repack job in a read-only text box, in a
// resizable window that is handed its rectangle and hands it back when it closes.
class COutputDialog : public CDialogBase
{
public:
    // An empty rectangle opens the window at its template size, centred over its owner.
    // The text breaks its lines at every line feed, with or without a carriage return
    // before it, and nowhere else; copying gives back the text's own characters.
    COutputDialog(const QString& text, const CScreenRect& rcWindow, QWidget* pOwner);

    // After the window has closed, whichever way: its last outer rectangle.
    const CScreenRect& WindowRect() const { return m_rcWindow; }

protected:
    bool OnInitDialog() override;
    void done(int result) override;
    bool event(QEvent* event) override;

private:
    QString m_strText;
    CMultiLineEdit* m_Edit = nullptr;
    CWinDeferLayout m_Layout;
    CScreenRect m_rcWindow;
};
