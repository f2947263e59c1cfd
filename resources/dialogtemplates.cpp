/*
 * Holds the layouts of the program's dialogs and menus as constant tables and finds them by
 * resource id. An array of items describes the controls of one dialog, and kDialogs joins it to an
 * id, a caption, style flags, a size and the font; kMenus does the same for popup menus. The
 * lookups return pointers into these tables, which live as long as the program and must not be
 * freed. Icons are not stored here: their ids map to Qt resource paths.
 */
#include "resources/dialogtemplates.h"

#include "resources/resourceids.h"

namespace {

constexpr const char16_t* DIALOG_FONT = u"MS UI Gothic";
constexpr int DIALOG_FONT_POINTS = 9;

// The four numbers after a text are x, y, width and height. The right-hand buttons start at 174
// and are 48 wide, so they end at 222, 6 short of the dialog's width of 228 in kDialogs; a change
// to one calls for a look at the other. The combo box's height of 216 goes past the dialog's 162
// because, as in Windows templates, it includes the dropped-down list. The file count's text is a
// format: its %d has to be filled in before it is shown.
const CDlgItemTemplate kTessoraDialogItems[] = {
    {IDC_STATIC, DLGCTL_STATIC, 0, u"圧縮元ファイルの一覧(&L)", 6, 6, 68, 8},
    {IDC_SOURCE_LIST, DLGCTL_LISTBOX,
     CTLS_SORT | CTLS_EXTENDEDSEL | CTLS_NOTIFY | CTLS_NOINTEGRALHEIGHT | CTLS_VSCROLL | CTLS_BORDER | CTLS_TABSTOP,
     u"", 6, 18, 156, 90},
    {IDC_FILE_COUNT, DLGCTL_STATIC, CTLS_RIGHT, u"%d ファイル", 114, 6, 48, 8},
    {IDC_ADD, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"追加(&A)...", 60, 111, 48, 14},
    {IDC_DELETE, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"削除(&D)", 114, 111, 48, 14},
    {IDC_DEST_LABEL, DLGCTL_STATIC, 0, u"圧縮先ファイル(&N)", 6, 130, 50, 8},
    {IDC_DEST_COMBO, DLGCTL_COMBOBOX, CTLS_VSCROLL | CTLS_TABSTOP, u"", 6, 142, 132, 216},
    {IDC_BROWSE, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"...", 139, 142, 23, 14},
    {IDC_EXECUTE, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"実行(&E)", 174, 6, 48, 18},
    {IDC_RESULT, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"結果(&R)...", 174, 30, 48, 18},
    {IDC_SETTINGS, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"設定(&S)...", 174, 90, 48, 18},
    {IDC_HELP_BUTTON, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"ヘルプ(&H)...", 174, 114, 48, 18},
    {IDCANCEL, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"閉じる", 174, 138, 48, 18},
};

// CTLS_GROUP on the first radio button starts the group and on the edit field ends it, so the
// three choices exclude one another. A further choice belongs between them, without that flag. The
// %s in the message is a place for text, to be filled in before it is shown.
const CDlgItemTemplate kNewFileNameDialogItems[] = {
    {IDC_CONFLICT_MESSAGE, DLGCTL_STATIC, 0, u"%s はすでに存在しています。", 6, 6, 204, 8},
    {IDC_STATIC, DLGCTL_STATIC, 0, u"どのようにしますか？", 6, 18, 72, 8},
    {IDC_OVERWRITE, DLGCTL_RADIOBUTTON, CTLS_GROUP | CTLS_TABSTOP, u"上書きする(&W)", 12, 30, 60, 10},
    {IDC_SKIP, DLGCTL_RADIOBUTTON, 0, u"無視する（コピーしない）(&S)", 12, 42, 96, 10},
    {IDC_RENAME, DLGCTL_RADIOBUTTON, 0, u"ファイル名を変更してコピーする(&R)", 12, 54, 120, 10},
    {IDC_NEW_NAME, DLGCTL_EDIT, CTLS_AUTOHSCROLL | CTLS_BORDER | CTLS_TABSTOP | CTLS_GROUP, u"", 24, 66, 180, 14},
    {IDOK, DLGCTL_PUSHBUTTON, CTLS_DEFAULT | CTLS_TABSTOP, u"OK", 102, 84, 48, 18},
    {IDCANCEL, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"キャンセル", 156, 84, 48, 18},
};

const CDlgItemTemplate kOutputDialogItems[] = {
    {IDC_OUTPUT_EDIT, DLGCTL_EDIT,
     CTLS_MULTILINE | CTLS_READONLY | CTLS_AUTOVSCROLL | CTLS_AUTOHSCROLL | CTLS_VSCROLL | CTLS_HSCROLL | CTLS_BORDER
         | CTLS_TABSTOP,
     u"", 6, 6, 204, 174},
    {IDOK, DLGCTL_PUSHBUTTON, CTLS_DEFAULT | CTLS_TABSTOP, u"閉じる", 162, 186, 48, 18},
};

// IDC_STATIC repeats within this table, so it cannot single out a label; labels that must be found
// have ids of their own, such as IDC_EXTRACT_CMDLINE_LABEL. The archive controls repeat the
// extract ones 30 units lower (108 and 138 for the check boxes, 120 and 150 for the fields), so
// both blocks should be moved together.
const CDlgItemTemplate kArcLibSetDialogItems[] = {
    {IDC_STATIC, DLGCTL_STATIC, 0, u"ライブラリ一覧(&L)", 6, 6, 60, 8},
    {IDC_LIBRARY_LIST, DLGCTL_LISTBOX, CTLS_SORT | CTLS_NOTIFY | CTLS_VSCROLL | CTLS_NOINTEGRALHEIGHT | CTLS_BORDER | CTLS_TABSTOP,
     u"", 6, 18, 78, 153},
    {IDC_ADD, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"追加(&A)", 6, 174, 36, 18},
    {IDC_DELETE, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"削除(&D)", 48, 174, 36, 18},
    {IDC_STATIC, DLGCTL_STATIC, 0, u"DLLファイル名またはパス(&F)", 96, 6, 90, 8},
    {IDC_LIB_PATH, DLGCTL_EDIT, CTLS_AUTOHSCROLL | CTLS_BORDER | CTLS_TABSTOP, u"", 96, 18, 180, 14},
    {IDC_BROWSE_LIBRARY, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"...", 276, 18, 18, 14},
    {IDC_STATIC, DLGCTL_STATIC, 0, u"書庫ファイルの拡張子のリスト(&E) (カンマで区切って複数指定可)", 96, 42, 204, 8},
    {IDC_LIB_EXT, DLGCTL_EDIT, CTLS_AUTOHSCROLL | CTLS_BORDER | CTLS_TABSTOP, u"", 96, 54, 180, 14},
    {IDC_STATIC, DLGCTL_STATIC, 0, u"公開関数名のプレフィックス(&P)", 96, 87, 96, 8},
    {IDC_LIB_PREFIX, DLGCTL_EDIT, CTLS_AUTOHSCROLL | CTLS_BORDER | CTLS_TABSTOP, u"", 198, 84, 41, 14},
    {IDC_FIND_PREFIX, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"検索 >>", 240, 84, 36, 14},
    {IDC_USE_EXTRACT, DLGCTL_CHECKBOX, CTLS_TABSTOP, u"展開機能を使用する(&X)", 96, 108, 84, 10},
    {IDC_EXTRACT_CMDLINE_LABEL, DLGCTL_STATIC, 0, u"コマンドライン(&C)", 102, 123, 54, 8},
    {IDC_EXTRACT_CMDLINE, DLGCTL_EDIT, CTLS_AUTOHSCROLL | CTLS_BORDER | CTLS_TABSTOP, u"", 162, 120, 113, 14},
    {IDC_EXTRACT_PLACEHOLDERS, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u">>", 276, 120, 18, 14},
    {IDC_USE_ARCHIVE, DLGCTL_CHECKBOX, CTLS_TABSTOP, u"圧縮機能を使用する(&R)", 96, 138, 78, 10},
    {IDC_ARCHIVE_CMDLINE_LABEL, DLGCTL_STATIC, 0, u"コマンドライン(&M)", 102, 153, 54, 8},
    {IDC_ARCHIVE_CMDLINE, DLGCTL_EDIT, CTLS_AUTOHSCROLL | CTLS_BORDER | CTLS_TABSTOP, u"", 162, 150, 113, 14},
    {IDC_ARCHIVE_PLACEHOLDERS, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u">>", 276, 150, 18, 14},
    {IDOK, DLGCTL_PUSHBUTTON, CTLS_DEFAULT | CTLS_TABSTOP, u"OK", 192, 174, 48, 18},
    {IDCANCEL, DLGCTL_PUSHBUTTON, CTLS_TABSTOP, u"キャンセル", 246, 174, 48, 18},
};

// TESSORA_ABOUT_VERSION is joined to the text at compile time and so must be a string literal. The
// icon item has one value more than the others, the id of its picture.
const CDlgItemTemplate kAboutBoxItems[] = {
    {IDC_STATIC, DLGCTL_ICON, 0, u"", 6, 6, 20, 20, IDR_MAINFRAME},
    {IDC_STATIC, DLGCTL_STATIC, CTLS_NOPREFIX, u"Tessora Version " TESSORA_ABOUT_VERSION, 36, 6, 78, 8},
    {IDC_STATIC, DLGCTL_STATIC, 0, u"読み込まれるアーカイバライブラリ情報(&L)", 6, 42, 114, 8},
    {IDC_LIBRARY_LIST, DLGCTL_LISTVIEW, CTLS_NOSORTHEADER | CTLS_BORDER | CTLS_TABSTOP, u"", 6, 54, 210, 84},
    {IDOK, DLGCTL_PUSHBUTTON, CTLS_DEFAULT | CTLS_TABSTOP, u"OK", 168, 144, 48, 18},
};

// The texts start empty and are set while work goes on. CTLS_NOPREFIX keeps an "&" in them, as a
// file name may have, from being taken for an access key mark.
const CDlgItemTemplate kProgressDialogItems[] = {
    {IDC_PROGRESS_STEP, DLGCTL_STATIC, CTLS_NOPREFIX, u"", 7, 7, 246, 8},
    {IDC_PROGRESS_ENTRY, DLGCTL_STATIC, CTLS_NOPREFIX, u"", 7, 19, 246, 16},
    {IDC_PROGRESS_BAR, DLGCTL_PROGRESS, 0, u"", 7, 38, 246, 10},
    {IDC_PROGRESS_TIME, DLGCTL_STATIC, CTLS_NOPREFIX, u"", 7, 54, 180, 8},
    {IDCANCEL, DLGCTL_PUSHBUTTON, CTLS_DEFAULT | CTLS_TABSTOP, u"中止", 205, 51, 48, 14},
};

// A dialog can be found only if it has a row here. The order is free, but ids must be unique,
// since the first match wins.
const CDlgTemplate kDialogs[] = {
    {IDD_ABOUTBOX, u"バージョン情報", DLGS_SYSMENU, 222, 168, DIALOG_FONT, DIALOG_FONT_POINTS, kAboutBoxItems},
    {IDD_TESSORA_DIALOG, u"Tessora", DLGS_SYSMENU | DLGS_RESIZABLE | DLGS_ACCEPTFILES | DLGS_APPWINDOW,
     228, 162, DIALOG_FONT, DIALOG_FONT_POINTS, kTessoraDialogItems},
    {IDD_NEWFILENAME_DIALOG, u"ファイルの一致", DLGS_SYSMENU,
     210, 108, DIALOG_FONT, DIALOG_FONT_POINTS, kNewFileNameDialogItems},
    {IDD_ARCLIBSET_DIALOG, u"アーカイバライブラリの設定", DLGS_SYSMENU,
     300, 198, DIALOG_FONT, DIALOG_FONT_POINTS, kArcLibSetDialogItems},
    {IDD_OUTPUT_DIALOG, u"処理結果の表示", DLGS_SYSMENU | DLGS_RESIZABLE,
     216, 210, DIALOG_FONT, DIALOG_FONT_POINTS, kOutputDialogItems},
    {IDD_PROGRESS_DIALOG, u"実行中 - Tessora", DLGS_SYSMENU,
     260, 72, DIALOG_FONT, DIALOG_FONT_POINTS, kProgressDialogItems},
};

// Linux paths end folders with "/", so the two folder items say so.
const CMenuItemTemplate kExtractPlaceholders[] = {
    {ID_EXTRACT_ARCHIVE_PATH, u"展開される書庫ファイルのパス [%1]"},
    {ID_EXTRACT_FOLDER, u"展開先のディレクトリ(末尾は/) [%2]"},
    {ID_EXTRACT_FILES, u"展開されるファイル(*.*) [%3]"},
};

// The same three placeholders as for extracting, in the same order, but with command ids of their
// own, so that a chosen command also tells which list it came from.
const CMenuItemTemplate kArchivePlaceholders[] = {
    {ID_ARCHIVE_ARCHIVE_PATH, u"圧縮先の書庫ファイルのパス [%1]"},
    {ID_ARCHIVE_FOLDER, u"圧縮元のディレクトリ(末尾は/) [%2]"},
    {ID_ARCHIVE_FILES, u"圧縮されるファイル(*.*) [%3]"},
};

// Both popups belong to one menu id, so a caller has to pick the one it wants from the template it
// gets.
const CMenuPopupTemplate kCmdLinePopups[] = {
    {u"EXTRACT", kExtractPlaceholders},
    {u"ARCHIVE", kArchivePlaceholders},
};

const CMenuTemplate kMenus[] = {
    {IDR_CMDLINE_MENU, kCmdLinePopups},
};

} // namespace

const CDlgTemplate* FindDialogTemplate(int id)
{
    for (const CDlgTemplate& dialog : kDialogs) {
        if (dialog.nId == id)
            return &dialog;
    }
    // Null stands for an id without a row in kDialogs, so a caller must test the result before
    // using it.
    return nullptr;
}

const CMenuTemplate* FindMenuTemplate(int id)
{
    for (const CMenuTemplate& menu : kMenus) {
        if (menu.nId == id)
            return &menu;
    }
    return nullptr;
}

QString IconResourcePath(int id)
{
    switch (id) {
    case IDR_MAINFRAME:
        return QStringLiteral(":/icons/mainframe.png");
    case IDI_OUTPUT:
        return QStringLiteral(":/icons/output.png");
    default:
        // Other ids give an empty path instead of an error.
        return QString();
    }
}
