/*
 * Builds popup menus from resource templates and keeps each item's command number in its action's
 * data, where TrackPopupMenu reads it back after the menu closes.
 */
#include "ui/common/popupmenu.h"

#include "resources/dialogtemplates.h"

#include <QAction>
#include <QMenu>

std::unique_ptr<QMenu> LoadPopupMenu(int nMenuId, int nPopup, QWidget* parent)
{
    const CMenuTemplate* menuTemplate = FindMenuTemplate(nMenuId);
    if (!menuTemplate || nPopup < 0 || size_t(nPopup) >= menuTemplate->popups.size())
        return nullptr;
    const CMenuPopupTemplate& popup = menuTemplate->popups[size_t(nPopup)];
    auto menu = std::make_unique<QMenu>(QString::fromUtf16(popup.pszText), parent);
    for (const CMenuItemTemplate& item : popup.items) {
        // Command 0 marks a separator, so no template item can return the 0 that means dismissed.
        if (item.nCommand == 0)
            menu->addSeparator();
        else
            AppendMenuItem(*menu, item.nCommand, QString::fromUtf16(item.pszText));
    }
    return menu;
}

void AppendMenuItem(QMenu& menu, int nCommand, const QString& text)
{
    menu.addAction(text)->setData(nCommand);
}

int TrackPopupMenu(QMenu& menu, const QPoint& topLeft)
{
    // Blocks until the menu closes; null means nothing was chosen.
    const QAction* chosen = menu.exec(topLeft);
    return chosen ? chosen->data().toInt() : 0;
}
