/*
 * Keeps the program's Japanese interface and message texts in one hash and looks them up by ID.
 * The hash is built on the first lookup and is constant from then on, so later calls only read it.
 * Texts come back raw: the placeholders are filled afterwards by FormatResString, which passes the
 * looked-up text to FormatText.
 */
#include "resources/stringtable.h"

#include <QHash>

namespace {

// Being a local static, the hash is built exactly once, even if several threads make the first
// call together, and it is ready for callers that run during static initialisation.
const QHash<int, QString>& Table()
{
    // Arguments fill the placeholders from left to right, so rewording a text must keep their
    // order and kinds: IDS_PROGRESS_EXTRACT with "a.zip", 1 and 3 ends in "（1/3）". A literal
    // percent sign in a formatted text is written "%%". If an ID is listed twice, the later row
    // silently replaces the earlier.
    static const QHash<int, QString> table = {
        {IDS_ABOUTBOX, QStringLiteral("バージョン情報(&A)...")},
        {IDS_LIB_INIT_FAILED, QStringLiteral("%s の初期化に失敗しました。")},
        {IDS_DEST_EXISTS, QStringLiteral("%s はすでに存在しています。\n上書きまたは追加（圧縮オプションによる）しますか？")},
        {IDS_TEMP_FOLDER_FAILED, QStringLiteral("一時ディレクトリの取得に失敗しました。")},
        {IDS_EXTRACT_FAILED, QStringLiteral("%s の展開に失敗しました。（0x%x）")},
        {IDS_COPY_FAILED, QStringLiteral("%s を %s にコピーできませんでした。")},
        {IDS_ARCHIVE_FAILED, QStringLiteral("圧縮に失敗しました。（0x%x）")},
        {IDS_TEMP_REMOVE_FAILED, QStringLiteral("一時ディレクトリ（%s）の削除に失敗しました。")},
        {IDS_SETTING_FORMAT_ERROR, QStringLiteral("設定ファイルの記述フォーマットが不適切です。")},
        {IDS_SETTING_NO_KEY, QStringLiteral("設定ファイルにキー名が設定されていません。")},
        {IDS_ENTER_EXTENSION, QStringLiteral("拡張子を設定してください。")},
        {IDS_ENTER_PREFIX, QStringLiteral("プレフィックスを設定してください。")},
        {IDS_ENTER_LIBRARY_PATH, QStringLiteral("アーカイバライブラリのファイル名またはパスを設定してください。")},
        {IDS_ENTER_EXTRACT_CMDLINE, QStringLiteral("展開時のコマンドラインを設定してください。")},
        {IDS_ENTER_ARCHIVE_CMDLINE, QStringLiteral("圧縮時のコマンドラインを設定してください。")},
        {IDS_SETTING_SAVE_FAILED, QStringLiteral("設定データの保存に失敗しました。")},
        {IDS_LIB_LOAD_FAILED, QStringLiteral("%s をロードできませんでした。")},
        {IDS_NO_ARCHIVER, QStringLiteral("圧縮先ファイルの拡張子に対する圧縮方法が分かりません。")},
        {IDS_SHELL_OPEN_FAILED, QStringLiteral("%s を起動できませんでした。(%d)")},
        {IDS_PREFIX_NOT_FOUND, QStringLiteral("指定されたDLL内にプレフィックスが見つかりませんでした。")},
        {IDS_JOB_SUCCEEDED, QStringLiteral("正常終了しました。")},
        {IDS_TEMP_SPACE_SHORT, QStringLiteral("一時ディレクトリ（%s）の空き容量が足りません。展開には %s 必要ですが、空きは %s です。")},
        {IDS_PATH_HAS_QUOTE, QStringLiteral("%s には使用できない文字（\"）が含まれています。")},
        {IDS_PATH_NOT_ABSOLUTE, QStringLiteral("%s の絶対パスを取得できませんでした。")},
        {IDS_NOT_A_FILE_NAME, QStringLiteral("%s はファイル名として使用できません。")},
        {IDS_SOURCE_IS_FIFO, QStringLiteral("通常のファイルではなく、名前付きパイプ（FIFO）です。")},
        {IDS_SOURCE_IS_DEVICE, QStringLiteral("通常のファイルではなく、デバイスファイルです。")},
        {IDS_SOURCE_IS_SOCKET, QStringLiteral("通常のファイルではなく、ソケットです。")},
        {IDS_SETTING_NOT_A_FILE, QStringLiteral("設定ファイルが通常のファイルではありません。")},
        {IDS_SETTING_TOO_LARGE, QStringLiteral("設定ファイルが大きすぎます。読み込めるのは %d MB までです。")},
        {IDS_PROGRESS_EXTRACT, QStringLiteral("%s を展開しています（%d/%d）")},
        {IDS_PROGRESS_COPY, QStringLiteral("%s をコピーしています（%d/%d）")},
        {IDS_PROGRESS_ARCHIVE, QStringLiteral("%s に圧縮しています")},
        {IDS_PROGRESS_CANCELLING, QStringLiteral("中止しています...")},
        {IDS_PROGRESS_WAITING_LIBRARY, QStringLiteral("アーカイバライブラリの処理が終わるのを待っています。ウィンドウを閉じると、作業フォルダを削除して Tessora を終了します。")},
        {IDS_STOP_JOB_QUESTION, QStringLiteral("実行中の処理を中止しますか？")},
        {IDS_PROGRESS_ELAPSED, QStringLiteral("経過時間 %s")},
        {IDS_PROGRESS_REMAINING, QStringLiteral("残り %s")},
        {IDS_JOB_CANCELLED, QStringLiteral("中止しました。")},
        {IDS_PROGRESS_LOAD_LIBRARY, QStringLiteral("%s を読み込んでいます")},
        {IDS_PROGRESS_WAITING_COPY, QStringLiteral("ファイルのコピーが終わるのを待っています。ウィンドウを閉じると、作業フォルダを削除して Tessora を終了します。")},
        {IDS_PROGRESS_CHECK, QStringLiteral("%s を検査しています")},
        {IDS_PROGRESS_LIST, QStringLiteral("%s の内容を調べています（%d/%d）")},
    };
    return table;
}

} // namespace

QString LoadResString(int id)
{
    // value() gives a default-constructed QString for an ID without a row, so a forgotten row
    // shows up as a blank message, not as an error.
    return Table().value(id);
}
