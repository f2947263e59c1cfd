#pragma once

#include <QString>

#include <cstdint>
#include <span>

// Dialog templates as data, in the form a Windows resource script gives them: positions
// and sizes in dialog units of the template's font, texts as designed. ui/common builds
// the widgets from them.

enum DlgControlKind : int {
    DLGCTL_STATIC,      // text label
    DLGCTL_ICON,        // picture of icon nIconId
    DLGCTL_PUSHBUTTON,
    DLGCTL_CHECKBOX,    // automatic check box
    DLGCTL_RADIOBUTTON, // automatic radio button; CTLS_GROUP starts a new group
    DLGCTL_EDIT,
    DLGCTL_LISTBOX,
    DLGCTL_COMBOBOX,    // drop-down with an editable field
    DLGCTL_LISTVIEW,    // report view with column headers
    DLGCTL_PROGRESS,    // progress bar
};

// Control styles. Some only record the design: Qt's widgets always notify, never round
// a list to whole items, and their edit fields always scroll.
constexpr uint32_t CTLS_TABSTOP = 0x00000001;
constexpr uint32_t CTLS_GROUP = 0x00000002;
constexpr uint32_t CTLS_DISABLED = 0x00000004;
constexpr uint32_t CTLS_BORDER = 0x00000008;
constexpr uint32_t CTLS_VSCROLL = 0x00000010;
constexpr uint32_t CTLS_HSCROLL = 0x00000020;
constexpr uint32_t CTLS_DEFAULT = 0x00000040;      // default push button
constexpr uint32_t CTLS_RIGHT = 0x00000080;        // right-aligned text
constexpr uint32_t CTLS_NOPREFIX = 0x00000100;     // "&" is shown, not a mnemonic
constexpr uint32_t CTLS_SORT = 0x00000200;
constexpr uint32_t CTLS_EXTENDEDSEL = 0x00000400;  // several items, with Shift and Ctrl
constexpr uint32_t CTLS_NOTIFY = 0x00000800;
constexpr uint32_t CTLS_NOINTEGRALHEIGHT = 0x00001000;
constexpr uint32_t CTLS_AUTOHSCROLL = 0x00002000;
constexpr uint32_t CTLS_AUTOVSCROLL = 0x00004000;
constexpr uint32_t CTLS_MULTILINE = 0x00008000;
constexpr uint32_t CTLS_READONLY = 0x00010000;
constexpr uint32_t CTLS_NOSORTHEADER = 0x00020000;

// Dialog styles.
constexpr uint32_t DLGS_SYSMENU = 0x00000001;     // close box (and system menu)
constexpr uint32_t DLGS_RESIZABLE = 0x00000002;   // resizable frame
constexpr uint32_t DLGS_MINIMIZEBOX = 0x00000004;
constexpr uint32_t DLGS_MAXIMIZEBOX = 0x00000008;
constexpr uint32_t DLGS_ACCEPTFILES = 0x00000010; // files may be dropped on it
constexpr uint32_t DLGS_APPWINDOW = 0x00000020;   // its own taskbar button

struct CDlgItemTemplate
{
    int nId;                 // control ID, IDC_STATIC for none
    DlgControlKind nKind;
    uint32_t nStyle;         // CTLS_*
    const char16_t* pszText; // as designed, mnemonics marked with "&"
    int x, y, cx, cy;        // dialog units; a combo box's height includes its open list
    int nIconId = 0;         // DLGCTL_ICON only
};

struct CDlgTemplate
{
    int nId;
    const char16_t* pszTitle;
    uint32_t nStyle;  // DLGS_*
    int cx, cy;       // client size in dialog units
    const char16_t* pszFontName;
    int nPointSize;
    std::span<const CDlgItemTemplate> items; // in tab order
};

// Menus as data: a menu resource is a row of popups, each a list of items.
struct CMenuItemTemplate
{
    int nCommand;            // 0: a separator
    const char16_t* pszText;
};

struct CMenuPopupTemplate
{
    const char16_t* pszText;
    std::span<const CMenuItemTemplate> items;
};

struct CMenuTemplate
{
    int nId;
    std::span<const CMenuPopupTemplate> popups;
};

// The template with this number; nullptr when there is none.
const CDlgTemplate* FindDialogTemplate(int id);
// The menu with this number; nullptr when there is none.
const CMenuTemplate* FindMenuTemplate(int id);

// The resource path (for QIcon) of an icon; empty when there is none.
QString IconResourcePath(int id);
