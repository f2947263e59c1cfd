#pragma once

#include "archivers/libinfo.h"
#include "ui/common/dialogbase.h"

#include <QString>
#include <QStringList>

class CListBox;
class QLineEdit;

// Edits the library registry: a working copy read from "TessoraLib.ini" when the dialog
// opens and written back whole on OK; Cancel writes nothing. Ends with IDOK, after which
// the owner reloads its registry from the file (also when saving failed, which has been
// reported), or IDCANCEL, also when the file could not be read at opening.
class CArcLibSetDialog : public CDialogBase
{
public:
    explicit CArcLibSetDialog(QWidget* pOwner);

protected:
    QList<CCommandEntry> CommandMap() override;
    bool OnInitDialog() override;
    void OnOK() override;
    // Keeps the selection a command-line edit had when it lost the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A command-line edit's selection (or caret, with length 0) when it last lost the
    // focus; a placeholder chosen from a menu replaces it. Start -1: none.
    struct CEditSelection
    {
        int nStart = -1;
        int nLength = 0;
    };

    void OnSelChangeLibList();
    void OnAdd();
    void OnDelete();
    void OnBrowse();
    void OnFindPrefix();
    void OnUseExtract();
    void OnUseArchive();
    void OnPlaceholderMenu(int nPopup, int nButtonId);
    // A command chosen from one of the dialog's menus.
    void OnMenuCommand(int nCommand);

    void ShowCurrentRecord();
    // Enables a command line's label, edit and menu button to match its check box.
    void EnableCommandLine(int nCheckId, int nLabelId, int nEditId, int nButtonId);
    // Reads the fields into the current record; on a missing field shows its message,
    // moves the focus to it and returns false.
    bool CommitCurrentRecord();
    bool FailCommit(int nMessageId, int nFieldId);
    // Gives a list item its record's display name anew, keeping the selection on its record.
    void RefreshItem(int nItem);
    void InsertPlaceholder(QLineEdit* pEdit, const CEditSelection& selection, const QString& placeholder);
    QString FieldText(int nId) const;
    bool IsChecked(int nId) const;
    void ShowMessage(const QString& text);
    CLibraryHost RegistryHost();

    CListBox* m_LibList = nullptr;
    int m_nCurItem = -1; // list position of the record in the fields; -1 while the list is empty
    QLineEdit* m_ExtractCmdLineEdit = nullptr;
    QLineEdit* m_ArchiveCmdLineEdit = nullptr;
    CLibInfoArray m_arrLibInfo;
    QStringList m_arrPrefixCandidates;
    CEditSelection m_ExtractSelection;
    CEditSelection m_ArchiveSelection;
};
