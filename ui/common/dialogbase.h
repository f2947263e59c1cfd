#pragma once

#include "resources/dialogtemplates.h"
#include "ui/common/dialogunits.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLineEdit;
class QMenu;

// Notifications a command map can route; each stands for one Qt signal.
enum CommandCode : int {
    BN_CLICKED,     // a button was clicked (QAbstractButton::clicked)
    EN_UPDATE,      // an edit's text changed, by the user or the program (textChanged)
    CBN_EDITUPDATE, // the user changed a combo box's edit text (textEdited)
    CBN_SELENDOK,   // the user picked an entry of a combo box's list (activated)
    LBN_SELCHANGE,  // the user changed a list box's selection
};

// Commands of the system menu besides those a dialog adds.
constexpr int SC_CLOSE = 0xF060;

// A dialog made from a template. A derived dialog lists its handlers in CommandMap,
// prepares its controls in OnInitDialog and ends with EndDialog; DoModal runs it and
// returns the value given to EndDialog: IDOK (1) from the OK button, IDCANCEL (2) from
// the Cancel button, the Escape key and the close box, unless the dialog says otherwise.
class CDialogBase : public QDialog
{
public:
    CDialogBase(int nTemplateId, QWidget* pOwner);
    ~CDialogBase() override;

    // Makes the controls, connects the command map and runs OnInitDialog, once. False
    // when the template does not exist. Tests call it to work on a dialog without
    // running it modally.
    bool Create();
    // Create, then the modal run; -1 when the dialog could not be made.
    int DoModal();
    void EndDialog(int nResult);

    QWidget* GetDlgItem(int nId) const;
    template <class T>
    T* GetDlgItemAs(int nId) const
    {
        return dynamic_cast<T*>(GetDlgItem(nId));
    }

    // The default button, which the Enter key presses unless the focus is on another
    // push button.
    void SetDefID(int nId);
    int GetDefID() const { return m_nDefId; }

    // Moves the focus to a control as the Tab key would, selecting an edit's text.
    void GotoDlgCtl(QWidget* pControl);

    const CDialogUnits& DialogUnits() const { return *m_pUnits; }

    // The dialog's own system menu (Linux offers no way into the window manager's): a
    // right click on the dialog's free area, Shift+F10 or the Menu key (where the control
    // with the focus has no context menu of its own) and Alt+Space (unless the window
    // manager takes it) open it. It holds Close until a dialog appends its own commands.
    QMenu* GetSystemMenu();
    void AppendSystemMenuSeparator();
    void AppendSystemMenuItem(int nCommand, const QString& text);

protected:
    struct CCommandEntry
    {
        int nId;
        CommandCode nCode;
        std::function<void()> handler;
    };

    virtual QList<CCommandEntry> CommandMap();
    // Runs after the controls exist and the command map is connected.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnSysCommand(int nCommand);
    // Local files dropped on a dialog whose template accepts files, in drop order; a
    // dropped item that is no local file comes as an empty text.
    virtual void OnDropFiles(const QStringList& paths);
    // Asks the dialog to close as soon as its modal run handles events, as the close box
    // would: the dialog ends through OnCancel.
    void PostCloseRequest();

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectCommands();
    bool PressMnemonic(QChar key);
    void ShowSystemMenu(const QPoint& globalPos);

    const CDlgTemplate* m_pTemplate = nullptr;
    std::unique_ptr<CDialogUnits> m_pUnits;
    QList<QWidget*> m_controls;
    QHash<int, QWidget*> m_controlsById;
    int m_nDefId = 0;
    bool m_bCreated = false;
    QMenu* m_pSysMenu = nullptr;
};

// Limits what the user can type into an edit to `nMaxChars` characters, as EM_LIMITTEXT
// does: text the program puts there is not cut.
void LimitText(QLineEdit* pEdit, int nMaxChars);
