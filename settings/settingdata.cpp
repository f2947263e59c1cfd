/*
 * Holds a settings file in memory as ordered sections of ordered entries, with a hash index beside
 * each vector for lookups by name. An owner sets the path, calls Load, reads and changes values,
 * then calls Save, which rewrites the whole file only when the modified flag is set. ReadContent
 * and WriteContent are the two directions of the file format and must stay each other's inverse.
 * Failures of Load and Save return false and leave their text in m_strError.
 */
#include "settings/settingdata.h"

#include "platform/asciicase.h"
#include "platform/files.h"
#include "resources/stringtable.h"
#include "settings/fileerror.h"
#include "settings/settingtext.h"

#include <QHashFunctions>

#include <cerrno>
#include <cstring>

namespace {

// Lines are gathered and written in pieces of about this size.
constexpr qsizetype WRITE_CHUNK = 64 * 1024;

// White space as the C library's scanf skips it.
bool IsScanSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// One "%d" of scanf: white space, an optional sign, at least one digit. Numbers beyond
// 32 bits are refused rather than wrapped.
bool ScanNumber(QStringView text, qsizetype& pos, int32_t& number)
{
    while (pos < text.size() && IsScanSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    const qsizetype first = pos;
    int64_t value = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the digit
        // string is. The limit is 2147483648 because the sign is applied later: "-2147483648" is
        // accepted, and the same digits without the minus are refused below.
        if (value > int64_t(INT32_MAX) + 1)
            return false;
        ++pos;
    }
    // A sign alone, or no digit at all, is not a number.
    if (pos == first)
        return false;
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return false;
    number = int32_t(value);
    return true;
}

} // namespace

size_t CSettingNameHash::operator()(const QString& name) const noexcept
{
    // FNV-1a over the folded name; Qt's own string hash costs several times as much here.
    // The per-process seed makes names that all collide hard to prepare in advance.
    static const size_t seed = QHashSeed::globalSeed();
    size_t h = seed ^ 1469598103934665603ull;
    // Folding each character keeps the hash in agreement with CSettingNameEqual: "Rect" and "RECT"
    // must land in the same bucket, or the index would miss a match.
    for (const QChar c : name)
        h = (h ^ platform::AsciiToLower(c).unicode()) * 1099511628211ull;
    return h;
}

bool CSettingNameEqual::operator()(const QString& a, const QString& b) const noexcept
{
    return platform::AsciiEqualNoCase(a, b);
}

qsizetype CSettingDataKey::FindPair(const QString& name) const
{
    const auto found = m_mapPairIndex.find(name);
    return found == m_mapPairIndex.end() ? -1 : found->second;
}

bool CSettingDataKey::GetValue(const QString& name, QString& value) const
{
    const qsizetype index = FindPair(name);
    if (index < 0)
        return false;
    value = m_arrPair[size_t(index)]->m_strValue;
    return true;
}

bool CSettingDataKey::SetValue(const QString& name, const QString& value)
{
    // Looks up and inserts in one step. The index stored for a new name is the vector's size
    // before the push_back below, which is the position the new entry is about to take. Setting
    // "a" to 2 when "A" holds 1 leaves one entry, named "A", with the value 2.
    const auto [found, added] = m_mapPairIndex.emplace(name, qsizetype(m_arrPair.size()));
    if (!added) {
        m_arrPair[size_t(found->second)]->m_strValue = value;
        return true;
    }
    m_arrPair.push_back(std::make_unique<CSettingDataPair>(name, value));
    return false;
}

CSettingData::~CSettingData()
{
    Clear();
}

void CSettingData::Clear()
{
    // Vector and index are emptied together; a leftover index entry would point past the end of
    // the vector.
    m_arrKey.clear();
    m_mapKeyIndex.clear();
}

qsizetype CSettingData::FindSectionIndex(const QString& name) const
{
    const auto found = m_mapKeyIndex.find(name);
    return found == m_mapKeyIndex.end() ? -1 : found->second;
}

qsizetype CSettingData::FindSection(const QString& name, const CSettingDataKey** section) const
{
    const qsizetype index = FindSectionIndex(name);
    // The pointer stays valid while sections are added, since the vector owns them through
    // unique_ptr; Clear ends its life.
    if (index >= 0 && section)
        *section = m_arrKey[size_t(index)].get();
    return index;
}

// The name must not be present yet, so callers look it up first. For a duplicate, emplace would
// keep the old index while the vector still grew, leaving the new section out of reach by name.
CSettingDataKey* CSettingData::AddSection(const QString& name)
{
    m_mapKeyIndex.emplace(name, qsizetype(m_arrKey.size()));
    m_arrKey.push_back(std::make_unique<CSettingDataKey>(name));
    return m_arrKey.back().get();
}

qsizetype CSettingData::GetSectionNames(QStringList& names) const
{
    names.clear();
    names.reserve(qsizetype(m_arrKey.size()));
    for (const auto& key : m_arrKey)
        names.append(key->GetName());
    return names.size();
}

bool CSettingData::GetString(const QString& section, const QString& entry, QString& value) const
{
    const CSettingDataKey* key = nullptr;
    if (FindSection(section, &key) < 0)
        return false;
    return key->GetValue(entry, value);
}

void CSettingData::SetString(const QString& section, const QString& entry, const QString& value)
{
    const qsizetype index = FindSectionIndex(section);
    CSettingDataKey* key = index >= 0 ? m_arrKey[size_t(index)].get() : AddSection(section);
    const qsizetype pair = key->FindPair(entry);
    // Storing an equal value leaves the modified flag alone and so spares a rewrite of the file.
    // The comparison is exact: a change of letter case counts.
    if (pair >= 0 && key->GetPair(pair).m_strValue == value)
        return;
    key->SetValue(entry, value);
    m_bModified = true;
}

bool CSettingData::GetRect(const QString& section, CScreenRect& rect) const
{
    QString text;
    if (!GetString(section, QStringLiteral("Rect"), text))
        return false;
    int32_t numbers[4];
    qsizetype pos = 0;
    // "10, 20,300,400x" gives 10, 20, 300 and 400, while "10 ,20,300,400" fails because a space
    // stands before the comma. The numbers are gathered in a local array so that a failure halfway
    // leaves the caller's rectangle as it was.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != u',')
                return false;
            ++pos;
        }
        if (!ScanNumber(text, pos, numbers[i]))
            return false;
    }
    rect = CScreenRect{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

void CSettingData::SetError(int messageId, bool withFile, const QString& data)
{
    SetError(LoadResString(messageId), withFile, data);
}

void CSettingData::SetError(const QString& message, bool withFile, const QString& data)
{
    QString text = message;
    if (withFile)
        text += QStringLiteral("\nFile: ") + m_strPath;
    if (!data.isEmpty())
        text += QStringLiteral("\nData: ") + data;
    m_strError = text;
}

bool CSettingData::Load()
{
    // The flag is set only on success, so a failed Load can be tried again.
    if (m_bLoaded)
        return true;
    QByteArray content;
    if (const int code = platform::ReadRegularFile(m_strPath, MAX_FILE_SIZE, content)) {
        if (code == ENOENT) {
            // This path returns before Clear, so values set before Load survive when there is no
            // file, whereas an existing file replaces them.
            m_bLoaded = true;
            return true;
        }
        // These two failures have messages of their own; EFBIG would otherwise end up as the
        // generic cause. The limit is shown in megabytes: 67108864 / 1048576 = 64.
        if (code == platform::NOT_A_REGULAR_FILE)
            SetError(IDS_SETTING_NOT_A_FILE, true);
        else if (code == EFBIG)
            SetError(FormatResString(IDS_SETTING_TOO_LARGE, {int(MAX_FILE_SIZE / (1024 * 1024))}), true);
        else
            m_strError = FormatFileError(FileErrorCauseOf(code), m_strPath);
        return false;
    }
    // Clearing only after the read has succeeded keeps the earlier sections when the file cannot
    // be read.
    Clear();
    if (!ReadContent(content))
        return false;
    m_bLoaded = true;
    return true;
}

bool CSettingData::ReadContent(const QByteArray& content)
{
    const char* data = content.constData();
    // Whatever follows the end marker is ignored, and the next Save that writes the file drops it.
    qsizetype end = content.indexOf(SETTING_END_OF_FILE);
    if (end < 0)
        end = content.size();
    CSettingDataKey* current = nullptr;
    qsizetype start = 0;
    while (start < end) {
        // The search is bounded by the end position, so a last line without LF is still taken, up
        // to that end.
        const void* lf = std::memchr(data + start, '\n', size_t(end - start));
        const qsizetype lineEnd = lf ? static_cast<const char*>(lf) - data : end;
        qsizetype length = lineEnd - start;
        // Only a CR right before the LF belongs to the line end.
        if (lf && length > 0 && data[lineEnd - 1] == '\r')
            --length;
        const char* first = data + start;
        start = lf ? lineEnd + 1 : end;
        // Blank lines and lines starting with ";" are not stored, so a rewrite of the file loses
        // its comments.
        if (length == 0 || first[0] == ';')
            continue;

        const QString line = DecodeSettingBytes(first, length);
        if (line[0] == u'[') {
            // The size test refuses a lone "[" and keeps the slice length below from going
            // negative. "[]" passes and names a section with an empty name.
            if (line.size() < 2 || !line.endsWith(u']')) {
                SetError(IDS_SETTING_FORMAT_ERROR, true, line);
                return false;
            }
            const QString name = UnescapeBasic(QStringView(line).sliced(1, line.size() - 2));
            const qsizetype index = FindSectionIndex(name);
            // A repeated section continues the first one: "[A]", "x=1", "[a]", "x=2" leaves a
            // single section "A" with x=2. The flag makes the next Save write the merged form.
            if (index >= 0) {
                current = m_arrKey[size_t(index)].get();
                m_bModified = true;
            } else {
                current = AddSection(name);
            }
            continue;
        }
        if (!current) {
            SetError(IDS_SETTING_NO_KEY, true, line);
            return false;
        }
        const qsizetype separator = FindEntrySeparator(line);
        // Position 0 would mean an entry without a name, so "=value" is refused too.
        if (separator <= 0) {
            SetError(IDS_SETTING_FORMAT_ERROR, true, line);
            return false;
        }
        const QStringView view(line);
        // The line is split before unescaping, because afterwards an escaped "=" in the name would
        // look like the separator. A true result means the name was repeated: the last value wins,
        // and the file needs rewriting.
        if (current->SetValue(UnescapeEntryName(view.first(separator)), UnescapeBasic(view.sliced(separator + 1))))
            m_bModified = true;
    }
    return true;
}

bool CSettingData::Save()
{
    if (!m_bModified)
        return true;
    if (!WriteContent())
        return false;
    // Cleared only after a successful write, so a failed Save can be repeated.
    m_bModified = false;
    return true;
}

bool CSettingData::WriteContent()
{
    const auto fail = [this](int cause) {
        m_strError = FormatFileError(cause, m_strPath);
        return false;
    };
    // A file without owner write permission stands for a read-only file: the program
    // rewrites it all the same. Where the folder may not be written, the file is rewritten
    // in place, and that needs the permission.
    if (const int code = platform::AddOwnerWrite(m_strPath); code != 0 && code != ENOENT)
        return fail(FileErrorCauseOf(code));
    platform::CAtomicFileWriter writer;
    if (const int code = writer.Open(m_strPath))
        return fail(FileErrorCauseOf(code));

    QByteArray buffer;
    // The extra 1024 bytes leave room for the line that carries the buffer past the chunk size.
    buffer.reserve(WRITE_CHUNK + 1024);
    // Ends a line and hands the buffer to the writer once it has reached 64 KB; it returns false
    // only when that write fails.
    const auto endLine = [&]() {
        buffer.append("\r\n", 2);
        if (buffer.size() < WRITE_CHUNK)
            return true;
        const int code = writer.Write(buffer);
        buffer.clear();
        return code == 0;
    };
    for (const auto& key : m_arrKey) {
        // Every section starts with an empty line, the first one included: a section A with x=1
        // becomes CR LF, "[A]", CR LF, "x=1", CR LF. ReadContent skips the empty lines.
        buffer.append("\r\n[", 3);
        if (!AppendSettingBytes(buffer, EscapeBasic(key->GetName())))
            return fail(FILEERR_DISK_FULL);
        buffer.append(']');
        if (!endLine())
            return fail(FILEERR_DISK_FULL);
        for (qsizetype i = 0; i < key->GetPairCount(); ++i) {
            const CSettingDataPair& pair = key->GetPair(i);
            if (!AppendSettingBytes(buffer, EscapeEntryName(pair.m_strName)))
                return fail(FILEERR_DISK_FULL);
            buffer.append('=');
            if (!AppendSettingBytes(buffer, EscapeBasic(pair.m_strValue)) || !endLine())
                return fail(FILEERR_DISK_FULL);
        }
    }
    // Writes what has gathered since the last full chunk; without sections there is nothing, and
    // the file becomes empty.
    if (!buffer.isEmpty() && writer.Write(buffer) != 0)
        return fail(FILEERR_DISK_FULL);
    // Flushing and renaming say what went wrong through the cause table; only writing
    // (and the close that ends it) stands for a full disk whatever the system said.
    if (const int code = writer.Commit())
        return fail(writer.FailedWhileWriting() ? FILEERR_DISK_FULL : FileErrorCauseOf(code));
    return true;
}
