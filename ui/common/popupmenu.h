#pragma once

#include <QString>

#include <memory>

class QMenu;
class QPoint;
class QWidget;

// Menus that pop up where the program asks and hand back the command of the chosen item.

// A new menu holding popup `nPopup` of menu resource `nMenuId`; nullptr when there is no
// such popup.
std::unique_ptr<QMenu> LoadPopupMenu(int nMenuId, int nPopup, QWidget* parent);
// Appends a plain text item that stands for `nCommand`.
void AppendMenuItem(QMenu& menu, int nCommand, const QString& text);

// Shows the menu with its top-left corner at `topLeft` (screen coordinates) until it
// closes; either mouse button chooses. Returns the chosen item's command, 0 when the menu
// was dismissed.
int TrackPopupMenu(QMenu& menu, const QPoint& topLeft);
