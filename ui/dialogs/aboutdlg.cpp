#include "ui/dialogs/aboutdlg.h"

#include "archivers/arclib.h"
#include "resources/resourceids.h"
#include "resources/textformat.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

namespace {

constexpr int VERSION_COLUMN_WIDTH = 50;

} // namespace

CAboutDlg::CAboutDlg(CLibInfoArray& registry, const CLibraryHost& host, QWidget* pOwner)
    : CDialogBase(IDD_ABOUTBOX, pOwner), m_arrLibInfo(registry), m_host(host)
{
}

bool CAboutDlg::OnInitDialog()
{
    m_LibList = GetDlgItemAs<QTreeWidget>(IDC_LIBRARY_LIST);
    // The path column takes what the version column and a vertical scroll bar leave.
    const int width = m_LibList->contentsRect().width() - m_LibList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_LibList);
    m_LibList->setColumnCount(2);
    m_LibList->setHeaderLabels({QStringLiteral("パス"), QStringLiteral("Ver.")});
    m_LibList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_LibList->setColumnWidth(0, width - VERSION_COLUMN_WIDTH);
    m_LibList->setColumnWidth(1, VERSION_COLUMN_WIDTH);

    // Every row goes in at the top while the registry is walked backwards, so the rows end
    // up in registry order.
    for (qsizetype i = m_arrLibInfo.size() - 1; i >= 0; --i) {
        const CLibInfo* info = BindLibrary(m_arrLibInfo, i, m_host);
        if (!info->m_pArcLib)
            continue;
        QString path;
        if (const int code = info->m_pArcLib->ModulePath(path))
            path = FormatText(QStringLiteral("×%s [%s]"), {info->m_strPath, GetSystemErrorText(code)});
        auto* row = new QTreeWidgetItem({path, FormatLibraryVersion(info->m_pArcLib->QueryVersion())});
        m_LibList->insertTopLevelItem(0, row);
    }
    return true;
}

QString FormatLibraryVersion(uint16_t version)
{
    QString text = QString::asprintf("%03d", int(version));
    text.insert(text.size() - 2, u'.');
    return text;
}
