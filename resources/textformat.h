#pragma once

#include <QString>

#include <initializer_list>

// One argument of FormatText: a text for %s or a number for %d and %x.
class CFormatArg
{
public:
    CFormatArg(const QString& text) : m_strText(text) {}
    CFormatArg(const char16_t* text) : m_strText(QString::fromUtf16(text)) {}
    CFormatArg(int number) : m_nNumber(number), m_bNumber(true) {}

    QString Text() const { return m_bNumber ? QString::number(m_nNumber) : m_strText; }
    int Number() const { return m_nNumber; }

private:
    QString m_strText;
    int m_nNumber = 0;
    bool m_bNumber = false;
};

// Fills a printf-style text: %s takes a text, %d a signed decimal number, %x the number
// as unsigned 32-bit lower-case hexadecimal, %% gives "%". Any other sequence, and a
// placeholder without an argument left, stays as written.
QString FormatText(const QString& format, std::initializer_list<CFormatArg> args);
