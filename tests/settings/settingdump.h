#pragma once

#include "settings/settingdata.h"

#include <QString>

#include <cstdio>
#include <string>

// A settings object's content as readable text for test comparisons: one line per section,
// "[name] entry=value entry=value". Characters that could blur the structure, control
// characters and everything outside printable ASCII are shown as \x{NNNN}.
inline std::string ShowSettingText(const QString& text)
{
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7F || u == u'\\' || u == u'[' || u == u']' || u == u'=' || u == u' ') {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\x{%04X}", unsigned(u));
            out += buffer;
        } else {
            out += char(u);
        }
    }
    return out;
}

inline std::string DumpSettings(const CSettingData& data)
{
    std::string out;
    for (qsizetype i = 0; i < data.GetSectionCount(); ++i) {
        const CSettingDataKey& key = data.GetSection(i);
        out += "[" + ShowSettingText(key.GetName()) + "]";
        for (qsizetype j = 0; j < key.GetPairCount(); ++j)
            out += " " + ShowSettingText(key.GetPair(j).m_strName) + "=" + ShowSettingText(key.GetPair(j).m_strValue);
        out += "\n";
    }
    return out;
}
