#pragma once

#include "settings/settingdata.h"

#include <QString>
#include <QStringList>

#include <optional>

// The application state file "Tessora.ini" in the settings folder: the destination
// history, the main window's rectangle and the result window's last rectangle. It is
// read once at start and rebuilt from scratch at shutdown; nothing else it holds is kept.

struct CAppState
{
    QStringList history;                 // top of the drop-down list first
    std::optional<CScreenRect> rcWindow; // absent when not stored or not four numbers
    std::optional<CScreenRect> rcOutput;
};

// The settings folder followed by "Tessora.ini".
QString GetStateFilePath();

// Reads the file; a missing file gives an empty state. The history is every value of
// "ToPathHistory" in entry order, whatever the entries are named. False after a read or
// format failure, with the text to show in `error` and `state` untouched: nothing of a
// broken file is applied.
bool ReadStateFile(CAppState& state, QString& error);

// Writes "ToPathHistory" (entries "0", "1", ... ; only when the history is not empty),
// "Window" and "Output", each rectangle as "%d,%d,%d,%d". False after a failure, with the
// text to show in `error`; the previous file is then still there.
bool WriteStateFile(const QStringList& history, const CScreenRect& rcWindow, const CScreenRect& rcOutput,
                    QString& error);
