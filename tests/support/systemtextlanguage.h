#pragma once

#include <QByteArray>

#include <locale.h>

// Makes the C library's own texts (strerror, the loader's messages) come in another
// language on this thread for the scope, whatever the locale of the run: the language is
// a gettext language name such as "de". Its texts come from Debian's libc-l10n.
class CSystemTextLanguage
{
public:
    explicit CSystemTextLanguage(const char* language);
    ~CSystemTextLanguage();
    CSystemTextLanguage(const CSystemTextLanguage&) = delete;
    CSystemTextLanguage& operator=(const CSystemTextLanguage&) = delete;

private:
    locale_t m_locale = locale_t(0);
    locale_t m_previous = locale_t(0);
    QByteArray m_strOldLanguage;
    bool m_bHadLanguage = false;
};
