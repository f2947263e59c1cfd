#pragma once

#include <QString>

#include <functional>

class QWidget;

enum MessageBoxKind : int {
    MSGBOX_OK,    // OK button, warning icon
    MSGBOX_YESNO, // Yes and No buttons, question icon
};

// Answers besides IDOK (resources/resourceids.h).
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The program's caption of every message box.
extern const char16_t* const MESSAGEBOX_CAPTION;

// Shows a modal message box owned by `owner`, or by the active window when it is null,
// and returns the button pressed: IDOK, or IDYES / IDNO.
int TessoraMessageBox(const QString& text, MessageBoxKind kind, QWidget* owner = nullptr);

// Tests read every message and answer it through this hook instead of a window. The hook
// gets the owner the box would have had. Returns the hook it replaces; an empty hook
// restores the window.
using MessageBoxHook = std::function<int(const QString& text, MessageBoxKind kind, QWidget* owner)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
