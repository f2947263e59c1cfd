/*
 * Moves the library registry between its settings file and a CLibInfoArray. Both LoadRegistryFile
 * overloads end in LoadRegistry, which clears the old registry, parses the file and appends a
 * record for each usable section; only the one for the user's own file first tries to supply the
 * installed default. Loading opens no library: records start unbound, and BindLibrary loads each
 * when it is needed. Saving fills a fresh CSettingData from the records and writes it out.
 */
#include "archivers/registryfile.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "settings/fileerror.h"
#include "settings/programfolder.h"
#include "settings/settingdata.h"

#include <cerrno>

namespace {

const QString REGISTRY_FILE_NAME = QStringLiteral("TessoraLib.ini");

const QString ENTRY_EXT = QStringLiteral("Ext");
const QString ENTRY_OPERATION = QStringLiteral("Operation");
const QString ENTRY_PATH = QStringLiteral("Path");
const QString ENTRY_PREFIX = QStringLiteral("Prefix");
const QString ENTRY_EXTRACT_CMDLINE = QStringLiteral("ExtractCmdLine");
const QString ENTRY_ARCHIVE_CMDLINE = QStringLiteral("ArchiveCmdLine");

void ShowMessage(const CLibraryHost& host, const QString& text)
{
    // Without a showMessage function the failure shows only in the caller's return value.
    if (host.showMessage)
        host.showMessage(text);
}

// Both bits give "EA", LIBOP_EXTRACT alone "E", and no bits an empty string; OperationOfLetters
// turns these back into the same bits.
QString OperationLetters(int32_t operation)
{
    QString letters;
    if (operation & LIBOP_EXTRACT)
        letters += u'E';
    if (operation & LIBOP_ARCHIVE)
        letters += u'A';
    return letters;
}

// Capital letters anywhere in the text; everything else, lower case included, is ignored.
int32_t OperationOfLetters(const QString& letters)
{
    // The order of letters does not matter: "AE" gives 3, while "e" gives 0. FindLibrary never
    // picks a record whose value is 0.
    int32_t operation = 0;
    if (letters.contains(u'E'))
        operation |= LIBOP_EXTRACT;
    if (letters.contains(u'A'))
        operation |= LIBOP_ARCHIVE;
    return operation;
}

// Copies the installed default registry to `path` when nothing stands there yet, as a
// whole or not at all. False with `error` set when the copy could not be made; a missing
// default is no failure: the user then starts with an empty registry.
bool ProvideDefaultRegistry(const QString& path, QString& error)
{
    const QString defaults = GetDefaultSettingsFolder();
    // No defaults folder means there is nothing to copy, and whatever already stands at the path
    // is left alone; both count as success.
    if (defaults.isEmpty() || platform::PathExists(path))
        return true;
    const QString source = defaults + REGISTRY_FILE_NAME;
    QByteArray content;
    if (const int code = platform::ReadRegularFile(source, CSettingData::MAX_FILE_SIZE, content)) {
        if (code == ENOENT)
            return true;
        // This error names the source file, the one below the target, so that the user sees which
        // of the two failed.
        error = FormatFileError(FileErrorCauseOf(code), source);
        return false;
    }
    // Each step runs only if the one before it returned 0, so a failed or partial write is never
    // committed.
    platform::CAtomicFileWriter writer;
    int code = writer.Open(path);
    if (code == 0)
        code = writer.Write(content);
    if (code == 0)
        code = writer.Commit();
    if (code != 0) {
        error = FormatFileError(FileErrorCauseOf(code), path);
        return false;
    }
    return true;
}

bool LoadRegistry(CLibInfoArray& registry, const CLibraryHost& host, const QString& path, bool mustExist)
{
    // Cleared before reading, so that no failure below leaves old records behind. Pointers to
    // records or their CArcLib objects taken earlier must not be used from here on.
    ClearLibraries(registry);
    CSettingData file;
    file.SetPath(path);
    if (!file.Load()) {
        ShowMessage(host, file.GetErrorText());
        return false;
    }
    // Load takes a missing file for an empty one; it was missing when it is not there now.
    if (mustExist && !platform::IsRegularFile(path)) {
        ShowMessage(host, FormatFileError(FILEERR_NOT_FOUND, path));
        return false;
    }
    QStringList sections;
    file.GetSectionNames(sections);
    for (const QString& section : std::as_const(sections)) {
        CLibInfo info;
        if (!file.GetString(section, ENTRY_EXT, info.m_strExt))
            continue;
        QString letters;
        // The result is not tested: a section without this entry is still loaded, but with no
        // letters it gets operation 0.
        file.GetString(section, ENTRY_OPERATION, letters);
        info.m_nOperation = OperationOfLetters(letters);
        if (!file.GetString(section, ENTRY_PATH, info.m_strPath) || !file.GetString(section, ENTRY_PREFIX, info.m_strPrefix))
            continue;
        // The two templates are optional as well; a section lacking them still becomes a record.
        file.GetString(section, ENTRY_EXTRACT_CMDLINE, info.m_strExtractCmdLine);
        file.GetString(section, ENTRY_ARCHIVE_CMDLINE, info.m_strArchiveCmdLine);
        registry.append(info);
    }
    return true;
}

} // namespace

QString GetLibraryDisplayName(const QString& path)
{
    // The folder part goes first, so a dot in a folder name does not count: "/opt/v1.2/Sample"
    // gives "Sample". Only the last dot cuts: "a.b.so" gives "a.b".
    const QString name = platform::FileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString GetRegistryFilePath()
{
    // Joined without a separator, so the folder must come with its trailing one.
    return GetSettingsFolder() + REGISTRY_FILE_NAME;
}

bool LoadRegistryFile(CLibInfoArray& registry, const CLibraryHost& host)
{
    const QString path = GetRegistryFilePath();
    QString error;
    if (!ProvideDefaultRegistry(path, error)) {
        // LoadRegistry, which would clear the registry, is not reached on this path, so it is done
        // here to leave the same empty result.
        ClearLibraries(registry);
        ShowMessage(host, error);
        return false;
    }
    // False because a user file may rightly be absent, when there is no default to copy; that
    // loads as an empty registry.
    return LoadRegistry(registry, host, path, false);
}

bool LoadRegistryFile(CLibInfoArray& registry, const CLibraryHost& host, const QString& path)
{
    return LoadRegistry(registry, host, path, true);
}

bool SaveRegistryFile(const CLibInfoArray& registry, const CLibraryHost& host)
{
    CSettingData file;
    file.SetPath(GetRegistryFilePath());
    for (const CLibInfo& info : registry) {
        const QString section = GetLibraryDisplayName(info.m_strPath);
        file.SetString(section, ENTRY_EXT, info.m_strExt);
        file.SetString(section, ENTRY_OPERATION, OperationLetters(info.m_nOperation));
        // The full path is stored because the section name has lost the folder and the extension.
        file.SetString(section, ENTRY_PATH, info.m_strPath);
        file.SetString(section, ENTRY_PREFIX, info.m_strPrefix);
        file.SetString(section, ENTRY_EXTRACT_CMDLINE, info.m_strExtractCmdLine);
        file.SetString(section, ENTRY_ARCHIVE_CMDLINE, info.m_strArchiveCmdLine);
    }
    // Written even when nothing was set: an empty registry leaves an empty file.
    file.SetModified();
    if (!file.Save()) {
        ShowMessage(host, file.GetErrorText());
        return false;
    }
    return true;
}
