#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// A rectangle in screen pixels. An empty one (width or height 0 or less) stands for the
// default place and size.
struct CScreenRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    friend bool operator==(const CScreenRect&, const CScreenRect&) = default;
};

// Section and entry indexes by name under the ASCII case rule: a file from outside may
// hold a great many names, and looking each one up in turn would make loading quadratic.
struct CSettingNameHash
{
    size_t operator()(const QString& name) const noexcept;
};
struct CSettingNameEqual
{
    bool operator()(const QString& a, const QString& b) const noexcept;
};
using CSettingNameIndex = std::unordered_map<QString, qsizetype, CSettingNameHash, CSettingNameEqual>;

// One entry of a section, both strings decoded.
class CSettingDataPair
{
public:
    CSettingDataPair(const QString& name, const QString& value) : m_strName(name), m_strValue(value) {}

    QString m_strName;
    QString m_strValue;
};

// One section (a "key": a named group of values) with its entries in creation order.
// Entry names are unique under the ASCII case rule.
class CSettingDataKey
{
public:
    explicit CSettingDataKey(const QString& name) : m_strName(name) {}
    CSettingDataKey(const CSettingDataKey&) = delete;
    CSettingDataKey& operator=(const CSettingDataKey&) = delete;

    const QString& GetName() const { return m_strName; }
    qsizetype GetPairCount() const { return qsizetype(m_arrPair.size()); }
    const CSettingDataPair& GetPair(qsizetype index) const { return *m_arrPair[size_t(index)]; }

    // Index of the entry whose name equals `name` under the ASCII case rule, or -1.
    qsizetype FindPair(const QString& name) const;
    // False, with `value` untouched, when there is no such entry.
    bool GetValue(const QString& name, QString& value) const;
    // Replaces the value of an existing entry (its stored name stays) and returns true;
    // otherwise appends a new entry and returns false.
    bool SetValue(const QString& name, const QString& value);

private:
    QString m_strName;
    std::vector<std::unique_ptr<CSettingDataPair>> m_arrPair;
    CSettingNameIndex m_mapPairIndex;
};

// One settings file in memory: sections in creation order, each with its entries.
// Load and Save return false on failure and leave a text for the owner to show; nothing
// here shows anything.
//
// The file holds UTF-8 text with CR LF line ends; bytes that are no valid UTF-8 read as
// the characters of the same value, as the files of old, one byte per character, always
// did. The byte 0x1A ends the file for the reader. Section names and values use the
// basic escapes, entry names also "\=" and "\[" (settingtext.h).
class CSettingData
{
public:
    // A settings file holds a few dozen lines; a larger file than this is no settings
    // file, and reading it whole would only exhaust memory.
    static constexpr qint64 MAX_FILE_SIZE = 64 * 1024 * 1024;

    CSettingData() = default;
    virtual ~CSettingData();
    CSettingData(const CSettingData&) = delete;
    CSettingData& operator=(const CSettingData&) = delete;

    void SetPath(const QString& path) { m_strPath = path; }
    const QString& GetPath() const { return m_strPath; }
    // Text of the last failure of Load or Save.
    const QString& GetErrorText() const { return m_strError; }
    bool IsLoaded() const { return m_bLoaded; }
    bool IsModified() const { return m_bModified; }
    // Makes the next Save write the file even when no value was set.
    void SetModified() { m_bModified = true; }

    // Reads the file at the path once: later calls return true and do nothing. A missing
    // file reads as an empty one; anything but a regular file, and a file beyond any
    // settings file's size, fails without being read. On failure the sections read so far
    // stay.
    bool Load();
    // Writes every section and entry when the object is modified, else does nothing. The
    // file is replaced as a whole: after a failure the previous file is still there,
    // unchanged, and the object stays modified. In a folder without write permission the
    // file is rewritten in place (platform::CAtomicFileWriter). A name or value holding
    // U+001A (which would end the file early) or a lone surrogate fails with the
    // disk-full cause.
    bool Save();
    // Deletes every section and entry; path, flags and error text stay.
    void Clear();

    // Index of the section whose name equals `name` under the ASCII case rule, or -1;
    // `section` is set only when found.
    qsizetype FindSection(const QString& name, const CSettingDataKey** section = nullptr) const;
    qsizetype GetSectionCount() const { return qsizetype(m_arrKey.size()); }
    const CSettingDataKey& GetSection(qsizetype index) const { return *m_arrKey[size_t(index)]; }
    // Replaces `names` with every section name in order; returns their number.
    qsizetype GetSectionNames(QStringList& names) const;

    // False, with `value` untouched, when the section or the entry is missing.
    bool GetString(const QString& section, const QString& entry, QString& value) const;
    // Creates the section when missing (which alone changes nothing), then stores the
    // value unless the entry already holds exactly this text.
    void SetString(const QString& section, const QString& entry, const QString& value);
    // The section's entry "Rect" read as "%d,%d,%d,%d" (left, top, right, bottom): each
    // number may have white space and a sign before it, the first three a comma right
    // after, and text after the fourth is ignored. False, with `rect` untouched, when the
    // entry is missing or does not parse, or a number is beyond 32 bits.
    bool GetRect(const QString& section, CScreenRect& rect) const;

    // The error text becomes the message (a string-table ID or a ready text), then
    // "\nFile: " and the path when `withFile` is set, then "\nData: " and `data` unless it
    // is empty.
    void SetError(int messageId, bool withFile, const QString& data = QString());
    void SetError(const QString& message, bool withFile, const QString& data = QString());

private:
    CSettingDataKey* AddSection(const QString& name);
    qsizetype FindSectionIndex(const QString& name) const;
    bool ReadContent(const QByteArray& content);
    bool WriteContent();

    QString m_strPath;
    std::vector<std::unique_ptr<CSettingDataKey>> m_arrKey;
    CSettingNameIndex m_mapKeyIndex;
    bool m_bLoaded = false;
    bool m_bModified = false;
    QString m_strError;
};
