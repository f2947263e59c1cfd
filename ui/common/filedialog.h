#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;

// Options of the file-open dialog.
constexpr uint32_t OFN_ALLOWMULTISELECT = 0x1;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x2;

// A Windows filter ("label|patterns|label|patterns||") as Qt name filters:
// "label (patterns)", with ";" between patterns turned into blanks and "*.*" into "*",
// which on Linux also matches names without a dot.
QStringList ToNameFilters(const QString& filter);

// Shows the file-open dialog, owned by `owner`, with the filter's first entry chosen and
// `initialName` as the file name; returns the chosen full paths, none when cancelled. A
// typed name without a dot gets `defaultExtension` (without its dot) when one is given.
QStringList GetOpenFileNames(QWidget* owner, const QString& filter, const QString& initialName, uint32_t flags,
                             const QString& defaultExtension = QString());
