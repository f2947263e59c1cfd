#include "tests/support/systemtextlanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>

// gettext's count of catalogue changes: raising it makes it forget the translations it
// looked up before, as it must when LANGUAGE changes.
extern "C" int _nl_msg_cat_cntr;

CSystemTextLanguage::CSystemTextLanguage(const char* language)
{
    const char* old = std::getenv("LANGUAGE");
    m_bHadLanguage = old != nullptr;
    m_strOldLanguage = old;
    // gettext ignores LANGUAGE under the plain "C" locale, not under C.UTF-8.
    m_locale = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
    EXPECT_NE(m_locale, locale_t(0));
    if (m_locale)
        m_previous = ::uselocale(m_locale);
    ::setenv("LANGUAGE", language, 1);
    ++_nl_msg_cat_cntr;
}

CSystemTextLanguage::~CSystemTextLanguage()
{
    if (m_bHadLanguage)
        ::setenv("LANGUAGE", m_strOldLanguage.constData(), 1);
    else
        ::unsetenv("LANGUAGE");
    ++_nl_msg_cat_cntr;
    if (m_locale) {
        ::uselocale(m_previous);
        ::freelocale(m_locale);
    }
}
