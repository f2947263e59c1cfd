#pragma once

#include "engine/repackjob.h"
#include "ui/common/dialogbase.h"

#include <QString>

// Asks what to do with a plain source whose name is already taken:
// overwrite, skip, or copy under a new name. Ends with IDOK and a decision, or IDCANCEL.
class CNewFileNameDialog : public CDialogBase
{
public:
    CNewFileNameDialog(NameTaken taken, const QString& fileName, QWidget* pOwner);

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

    NameTaken m_taken;
    QString m_strFileName;
    int m_nDecision = -1;
};
