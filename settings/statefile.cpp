/*
 * Stores and restores the application's state through CSettingData, which does the parsing, the
 * saving and the error texts. Reading collects everything in a local state and hands it over at
 * the end; writing starts from an empty CSettingData. Both directions share the section names, so
 * a change to one of them affects both.
 */
#include "settings/statefile.h"

#include "settings/programfolder.h"

namespace {

const QString STATE_FILE_NAME = QStringLiteral("Tessora.ini");
const QString SECTION_HISTORY = QStringLiteral("ToPathHistory");
const QString SECTION_WINDOW = QStringLiteral("Window");
const QString SECTION_OUTPUT = QStringLiteral("Output");
const QString ENTRY_RECT = QStringLiteral("Rect");

QString FormatRect(const CScreenRect& rect)
{
    // Each arg call fills the lowest marker still left, so the order of the calls is the order in
    // the file; numbers cannot bring in new markers.
    return QStringLiteral("%1,%2,%3,%4").arg(rect.left).arg(rect.top).arg(rect.right).arg(rect.bottom);
}

std::optional<CScreenRect> ReadRect(const CSettingData& file, const QString& section)
{
    CScreenRect rect;
    // A rectangle that cannot be read is no error: the field stays empty and loading goes on.
    if (!file.GetRect(section, rect))
        return std::nullopt;
    return rect;
}

} // namespace

QString GetStateFilePath()
{
    return GetSettingsFolder() + STATE_FILE_NAME;
}

bool ReadStateFile(CAppState& state, QString& error)
{
    CSettingData file;
    file.SetPath(GetStateFilePath());
    if (!file.Load()) {
        error = file.GetErrorText();
        return false;
    }
    // Filled apart from the caller's state, which is replaced only after the whole file has been
    // read.
    CAppState read;
    const CSettingDataKey* history = nullptr;
    if (file.FindSection(SECTION_HISTORY, &history) >= 0) {
        for (qsizetype i = 0; i < history->GetPairCount(); ++i)
            read.history.append(history->GetPair(i).m_strValue);
    }
    read.rcWindow = ReadRect(file, SECTION_WINDOW);
    read.rcOutput = ReadRect(file, SECTION_OUTPUT);
    state = std::move(read);
    return true;
}

bool WriteStateFile(const QStringList& history, const CScreenRect& rcWindow, const CScreenRect& rcOutput,
                    QString& error)
{
    CSettingData file;
    file.SetPath(GetStateFilePath());
    // The index serves as the entry name, which keeps equal history texts apart as separate
    // entries.
    for (qsizetype i = 0; i < history.size(); ++i)
        file.SetString(SECTION_HISTORY, QString::number(i), history[i]);
    file.SetString(SECTION_WINDOW, ENTRY_RECT, FormatRect(rcWindow));
    file.SetString(SECTION_OUTPUT, ENTRY_RECT, FormatRect(rcOutput));
    if (!file.Save()) {
        error = file.GetErrorText();
        return false;
    }
    return true;
}
