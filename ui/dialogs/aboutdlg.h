#pragma once

#include "archivers/libinfo.h"
#include "ui/common/dialogbase.h"

#include <QString>

#include <cstdint>

class QTreeWidget;

// Shows the program's version and every library of the registry that can be loaded, in
// registry order, with the full path it was loaded from and the version it reports.
// Opening it binds every record not bound yet; a record that cannot be bound reports
// through the host, before the box shows, and gets no row. The libraries stay loaded.
class CAboutDlg : public CDialogBase
{
public:
    CAboutDlg(CLibInfoArray& registry, const CLibraryHost& host, QWidget* pOwner);

protected:
    bool OnInitDialog() override;

private:
    CLibInfoArray& m_arrLibInfo;
    CLibraryHost m_host;
    QTreeWidget* m_LibList = nullptr;
};

// A library's version number as text: at least three decimal digits with a dot before the
// last two, so 7 is "0.07" and 1050 is "10.50".
QString FormatLibraryVersion(uint16_t version);
