#include "resources/dialogtemplates.h"

#include "resources/resourceids.h"

namespace {

constexpr const char16_t* DIALOG_FONT = u"MS UI Gothic";
constexpr int DIALOG_FONT_POINTS = 9;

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

const CDlgTemplate kDialogs[] = {
    {IDD_TESSORA_DIALOG, u"Tessora", DLGS_SYSMENU | DLGS_RESIZABLE | DLGS_ACCEPTFILES | DLGS_APPWINDOW,
     228, 162, DIALOG_FONT, DIALOG_FONT_POINTS, kTessoraDialogItems},
    {IDD_NEWFILENAME_DIALOG, u"ファイルの一致", DLGS_SYSMENU,
     210, 108, DIALOG_FONT, DIALOG_FONT_POINTS, kNewFileNameDialogItems},
    {IDD_OUTPUT_DIALOG, u"処理結果の表示", DLGS_SYSMENU | DLGS_RESIZABLE,
     216, 210, DIALOG_FONT, DIALOG_FONT_POINTS, kOutputDialogItems},
};

} // namespace

const CDlgTemplate* FindDialogTemplate(int id)
{
    for (const CDlgTemplate& dialog : kDialogs) {
        if (dialog.nId == id)
            return &dialog;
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
        return QString();
    }
}
