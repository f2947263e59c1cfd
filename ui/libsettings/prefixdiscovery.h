#pragma once

#include <QString>
#include <QStringList>

// Finds the prefixes an archiver library's entry points may have: a prefix P is a
// candidate when the library exports both a function named P and one named P followed by
// "GetVersion", compared exactly, case included. Candidates come in the order of the
// library's export name table (ascending by the names' bytes).
//
// The library is loaded as binding loads it (its initialisation code runs; a bare file
// name is looked for in the program folder first), its names are read from its file, and
// it is unloaded again. Returns the load's errno-style code when it cannot be loaded
// (platform::LoadDynamicLibrary): `candidates` is then left as it was. Otherwise 0, and
// `candidates` holds what was found, possibly nothing; a library whose export table
// cannot be read offers nothing.
int FindPrefixCandidates(const QString& path, QStringList& candidates);
