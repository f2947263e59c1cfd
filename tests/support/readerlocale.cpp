/*
 * Forces a UTF-8 locale through LC_ALL, which outranks LANG and the other LC_ variables.
 */
#include "tests/support/readerlocale.h"

namespace {

const char kReaderLocale[] = "C.UTF-8";

} // namespace

QProcessEnvironment ReaderEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(kReaderLocale));
    return environment;
}

std::string InReaderLocale(const std::string& commandLine)
{
    // Exported in a statement of its own, the variable reaches every stage of a pipeline.
    return std::string("LC_ALL=") + kReaderLocale + "; export LC_ALL; " + commandLine;
}
