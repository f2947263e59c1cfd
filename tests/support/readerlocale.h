#pragma once

#include <QProcessEnvironment>

#include <string>

// Other programs that make or read archives for a test (bsdtar, 7z, unzip, python) turn
// names into the characters of their locale: under the C locale they cannot show a
// Japanese name at all. They run in a UTF-8 locale whatever the test's own locale is, so
// that the test looks at the names the archive holds; the programs under test keep the
// test's locale.

// The test's environment with LC_ALL set to C.UTF-8.
QProcessEnvironment ReaderEnvironment();
// A shell command line that runs `commandLine`, pipelines included, in C.UTF-8.
std::string InReaderLocale(const std::string& commandLine);
