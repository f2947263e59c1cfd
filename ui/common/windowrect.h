#pragma once

#include <QRect>

class QWidget;

// Window rectangles as the program stores them: the outer frame rectangle of a top-level
// window in screen pixels, frame included, as the user sees the window.

// The window's outer rectangle; its client rectangle while no frame is known (before it
// is first shown, or where the window system draws none). Read it while the window is
// shown: a window manager takes its frame away when the window is hidden.
QRect GetWindowRect(const QWidget* window);

// Moves and sizes a top-level window so that its outer rectangle becomes `rect`, without
// changing its stacking order. A window manager's frame is known only once the window is
// shown; until then `rect` sizes the client area, and as soon as the frame is known the
// window is put right, so that a rectangle read with GetWindowRect reopens the window at
// the same place and size. The size is kept within the size of the desktop.
void SetWindowRect(QWidget* window, const QRect& rect);
