#include "archivers/registryfile.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "settings/fileerror.h"
#include "settings/programfolder.h"
#include "settings/settingdata.h"

#include <QCryptographicHash>

#include <cerrno>

namespace {

const QString REGISTRY_FILE_NAME = QStringLiteral("TessoraLib.ini");
// Beside a user's registry: which installed default it was copied from.
const QString DEFAULT_RECORD_SUFFIX = QStringLiteral(".sha256");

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

// A record's file is the size of one sha256sum line; anything larger is no record.
constexpr qint64 MAX_DEFAULT_RECORD_SIZE = 4096;

// What the record file beside a user's registry holds: the SHA-256 of the installed
// default it was copied from, as sha256sum writes it, so that "sha256sum -c" in the
// settings folder tells whether the user changed the registry since.
QByteArray DefaultRecordOf(const QByteArray& registryContent)
{
    return QCryptographicHash::hash(registryContent, QCryptographicHash::Sha256).toHex() + "  "
        + REGISTRY_FILE_NAME.toLatin1() + '\n';
}

// The record beside a registry; empty when there is none or it cannot be read.
QByteArray ReadDefaultRecord(const QString& recordPath)
{
    QByteArray record;
    if (platform::ReadRegularFile(recordPath, MAX_DEFAULT_RECORD_SIZE, record) != 0)
        record.clear();
    return record;
}

int WriteWholeFile(const QString& path, const QByteArray& content)
{
    platform::CAtomicFileWriter writer;
    int code = writer.Open(path);
    if (code == 0)
        code = writer.Write(content);
    if (code == 0)
        code = writer.Commit();
    return code;
}

// Gives the user at `path` the installed default registry: a copy when the user has none,
// and the new default when the user's is still exactly the default an earlier version
// copied. A registry the user changed, or one copied before records were kept, stays as
// it is, without a word. The record follows the registry, so that an interruption
// between the two leaves a registry equal to the default, whose record the next start
// writes. False, after showing why, only when the user has no registry and none could be
// made; a missing default is no failure: the user then starts with an empty registry.
bool ProvideDefaultRegistry(const QString& path, const CLibraryHost& host)
{
    const QString defaults = GetDefaultSettingsFolder();
    if (defaults.isEmpty())
        return true;
    const bool exists = platform::PathExists(path);
    const QString source = defaults + REGISTRY_FILE_NAME;
    QByteArray defaultContent;
    if (const int code = platform::ReadRegularFile(source, CSettingData::MAX_FILE_SIZE, defaultContent)) {
        // With a registry of its own the user can go on without the default.
        if (code == ENOENT || exists)
            return true;
        ShowMessage(host, FormatFileError(FileErrorCauseOf(code), source));
        return false;
    }
    const QString recordPath = path + DEFAULT_RECORD_SUFFIX;
    const QByteArray defaultRecord = DefaultRecordOf(defaultContent);
    if (exists) {
        QByteArray userContent;
        // A registry that cannot be read is reported by the load that follows.
        if (platform::ReadRegularFile(path, CSettingData::MAX_FILE_SIZE, userContent) != 0)
            return true;
        if (userContent == defaultContent) {
            // A failure leaves the record for the next start to write.
            if (ReadDefaultRecord(recordPath) != defaultRecord)
                WriteWholeFile(recordPath, defaultRecord);
            return true;
        }
        if (ReadDefaultRecord(recordPath) != DefaultRecordOf(userContent))
            return true;
    }
    if (const int code = WriteWholeFile(path, defaultContent)) {
        ShowMessage(host, FormatFileError(FileErrorCauseOf(code), path));
        // A registry that could not be replaced still serves.
        return exists;
    }
    WriteWholeFile(recordPath, defaultRecord);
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
    if (!ProvideDefaultRegistry(path, host)) {
        ClearLibraries(registry);
        return false;
    }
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
