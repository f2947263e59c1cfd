#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>

class CDialogBase;
class QEvent;

// One control of a resizable dialog and how its right and bottom edges follow the
// client area. Left and top edges never follow the client area by themselves: they stay,
// or move with the right or bottom edge when the control keeps its width or height.
struct CWinDeferInfo
{
    QPointer<QWidget> hWnd;
    int32_t nRightGap = -1;  // client right - control right at registration; -1: does not follow
    int32_t nBottomGap = -1; // the same for the bottom edges
    bool bKeepWidth = true;  // when following right: move the left edge too
    bool bKeepHeight = true; // when following bottom: move the top edge too
};

// The layout of a resizable dialog: anchored controls moved together at every size
// change, the smallest size the user can drag the window to, and the size grip in the
// bottom-right corner of the client area, which resizes the window like the frame's
// corner. Sizes are pixels.
class CWinDeferLayout
{
public:
    // Registers a control (again: its entry is replaced). With neither follow flag the
    // control is not registered.
    void AddControl(const QWidget* dialog, QWidget* control, bool followRight, bool followBottom, bool keepWidth,
                    bool keepHeight);
    // Moves every registered control for the dialog's current client size, all in one
    // repaint. False, with no control moved, when a registered control no longer exists.
    bool Arrange(QWidget* dialog);
    // The smallest window is the one whose client area measures these dialog units; a
    // negative argument leaves that dimension as it is.
    void SetMinClientSize(CDialogBase& dialog, int cxUnits, int cyUnits);
    // Paints the size grip; only while the dialog handles a paint event.
    void DrawSizeGrip(QWidget* dialog) const;

    // The dialog's initialisation, after its controls are registered: the current client
    // size and the grip's size are recorded, and the grip starts answering the pointer.
    void RecordSizes(QWidget* dialog);
    // The dialog's event handling: `base` is the dialog's default handling. A size change
    // arranges the controls, painting ends with the grip, and a press in the grip resizes
    // the window from its bottom-right corner.
    bool DialogEvent(QWidget* dialog, QEvent* event, const std::function<bool()>& base);
    // While busy, the dialog and every control in it show the busy cursor; the grip keeps
    // its own. The dialog's cursor is the layout's to set: the grip shows its cursor over
    // whatever the dialog shows otherwise.
    void SetBusyCursor(QWidget* dialog, bool busy);

    const QList<CWinDeferInfo>& Items() const { return m_arrItems; }
    int MinTrackWidth() const { return m_nMinTrackWidth; }
    int MinTrackHeight() const { return m_nMinTrackHeight; }

private:
    // The grip square of a client area of this size, in client coordinates.
    QRect GripRect(int cx, int cy) const;
    void OnSize(QWidget* dialog, int cx, int cy);
    bool OnMouse(QWidget* dialog, QEvent* event);
    // The grip's cursor while the pointer is on it, else the busy one or none.
    void ShowDialogCursor(QWidget* dialog) const;

    QList<CWinDeferInfo> m_arrItems;
    int32_t m_nMinTrackWidth = 100;
    int32_t m_nMinTrackHeight = 100;
    int32_t m_nLastCx = 0;
    int32_t m_nLastCy = 0;
    int32_t m_nGripCx = 0;
    int32_t m_nGripCy = 0;
    // A drag of the grip that the window system would not take over: the press point and
    // the window size at that moment.
    bool m_bDragging = false;
    QPoint m_ptDragStart;
    QSize m_szDragStart;
    bool m_bGripCursor = false;
    bool m_bBusy = false;
    // While busy: the controls that had a cursor of their own, with it.
    QList<QPair<QPointer<QWidget>, QCursor>> m_arrOwnCursors;
};
