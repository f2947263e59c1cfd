/*
 * A libFuzzer entry point that checks the round trip of CSettingData: the input bytes go into a
 * file, are loaded, saved under a second path and loaded again, and the two objects are compared.
 * Fail aborts the process, which the fuzzer reports as a finding, while an input that Load refuses
 * with an expected message just ends the run.
 */
#include "resources/stringtable.h"
#include "settings/settingdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Loads arbitrary bytes as a settings file. A failure must be one of the format messages
// naming the file; a success must survive Save and Load unchanged.
namespace {

[[noreturn]] void Fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Compares by position and exact text, so a changed order or letter case counts as a difference
// even though lookups by name ignore ASCII case.
bool SameContent(const CSettingData& a, const CSettingData& b)
{
    if (a.GetSectionCount() != b.GetSectionCount())
        return false;
    for (qsizetype i = 0; i < a.GetSectionCount(); ++i) {
        const CSettingDataKey& x = a.GetSection(i);
        const CSettingDataKey& y = b.GetSection(i);
        if (x.GetName() != y.GetName() || x.GetPairCount() != y.GetPairCount())
            return false;
        for (qsizetype j = 0; j < x.GetPairCount(); ++j) {
            if (x.GetPair(j).m_strName != y.GetPair(j).m_strName || x.GetPair(j).m_strValue != y.GetPair(j).m_strValue)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the inputs of one process share the folder, and each run overwrites its files.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/settings-fuzz-XXXXXX"));
    const QString input = folder.path() + QStringLiteral("/input.ini");
    const QString copy = folder.path() + QStringLiteral("/copy.ini");
    {
        // The inner scope closes the file, which flushes it, before Load reads it.
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            Fail("cannot write the input file");
    }

    CSettingData settings;
    settings.SetPath(input);
    if (!settings.Load()) {
        const QString text = settings.GetErrorText();
        // The comparison stops after "Data: ", since the offending line that follows depends on
        // the input.
        const QString fileLine = QStringLiteral("\nFile: ") + input + QStringLiteral("\nData: ");
        if (!text.startsWith(LoadResString(IDS_SETTING_FORMAT_ERROR) + fileLine) &&
            !text.startsWith(LoadResString(IDS_SETTING_NO_KEY) + fileLine))
            Fail("unexpected load failure", text);
        return 0;
    }

    settings.SetPath(copy);
    // Load sets the modified flag only when it merges duplicates; without the flag, Save would
    // return true and write no copy.
    settings.SetModified();
    if (!settings.Save())
        Fail("a loaded file did not save", settings.GetErrorText());
    // A fresh object is needed because Load does nothing on one that is already loaded.
    CSettingData reread;
    reread.SetPath(copy);
    if (!reread.Load())
        Fail("a saved file did not load", reread.GetErrorText());
    if (!SameContent(settings, reread))
        Fail("a saved file read back differently");
    return 0;
}
