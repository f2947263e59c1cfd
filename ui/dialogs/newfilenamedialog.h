#pragma once

#include "ui/common/dialogbase.h"

#include <QString>

// Asks what to do with a plain source whose name is already taken in the work folder:
// overwrite, skip, or copy under a new name. Ends with IDOK and a decision, or IDCANCEL.
class CNewFileNameDialog : public CDialogBase
{
public:
    CNewFileNameDialog(const QString& workFolder, const QString& fileName, QWidget* pOwner);

    // Valid after IDOK: a ConflictDecision, and for a rename the new name as typed.
    int Decision() const { return m_nDecision; }
    QString FileName() const { return m_strFileName; }

protected:
    QList<CCommandEntry> CommandMap() override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnRadioChange();
    void UpdateOkState();

    QString m_strWorkFolder; // ends with "/"
    QString m_strFileName;
    int m_nDecision = -1;
};
