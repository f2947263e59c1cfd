/*
 * Maps a system error number to a cause and a cause to a Japanese message naming the file. The two
 * steps are separate because a caller may also pick a cause itself, as CSettingData::WriteContent
 * does with FILEERR_DISK_FULL.
 */
#include "settings/fileerror.h"

#include <cerrno>
#include <iterator>

namespace {

// Indexed by the cause's value, so the order has to match FileErrorCause: entry 5 belongs to
// FILEERR_ACCESS_DENIED.
const char16_t* const CAUSE_TEXTS[] = {
    u"エラーはありませんでした。",
    u"%1 へのアクセス中に不明なエラーが発生しました。",
    u"%1 が見つかりませんでした。",
    u"%1 に正しくないパスが含まれています。",
    u"開いているファイルが多すぎるため、%1 を開けませんでした。",
    u"%1 へのアクセスは拒否されました。",
    u"正しくないファイル ハンドルが %1 に関連付けられていました。",
    u"現在のディレクトリ %1 は削除できませんでした。",
    u"%1 を作成できませんでした。そのディレクトリはいっぱいです。",
    u"%1 のシークに失敗しました。",
    u"%1 へのアクセス中にハードウェア I/O エラーが報告されました。",
    u"%1 へのアクセス中に共有違反が発生しました。",
    u"%1 へのアクセス中にロック違反が発生しました。",
    u"%1 へのアクセス中にディスクがいっぱいになりました。",
    u"%1 の末尾以降にアクセスしようとしました。",
};

constexpr qsizetype MAX_FILE_ERROR_TEXT = 511;

} // namespace

int FileErrorCauseOf(int code)
{
    switch (code) {
    case 0:
        return FILEERR_NONE;
    case ENOENT:
        return FILEERR_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return FILEERR_BAD_PATH;
    case EMFILE:
    case ENFILE:
        return FILEERR_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EROFS:
        return FILEERR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return FILEERR_DISK_FULL;
    case EIO:
        return FILEERR_HARD_IO;
    default:
        return FILEERR_GENERIC;
    }
}

QString FormatFileError(int cause, const QString& path)
{
    // Cause 99 is out of range and takes the text of entry 1, but the message still ends in
    // "(99)".
    const bool known = cause >= 0 && cause < qsizetype(std::size(CAUSE_TEXTS));
    QString text = QString::fromUtf16(CAUSE_TEXTS[known ? cause : FILEERR_GENERIC]);
    text.replace(QStringLiteral("%1"), path);
    // Cutting before the number is appended keeps the number visible however long the path is.
    text.truncate(MAX_FILE_ERROR_TEXT);
    return text.trimmed() + u'(' + QString::number(cause) + u')';
}
