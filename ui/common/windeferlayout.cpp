#include "ui/common/windeferlayout.h"

#include "ui/common/dialogbase.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QWindow>

namespace {

// A control's rectangle in the dialog's client coordinates.
QRect ClientRectOf(const QWidget* dialog, const QWidget* control)
{
    return QRect(control->mapTo(dialog, QPoint(0, 0)), control->size());
}

// Tells the layout when the pointer enters a control. Moves over a disabled control never
// reach the dialog, yet the window then shows the dialog's cursor.
class CControlEnterWatcher : public QObject
{
public:
    CControlEnterWatcher(QWidget* dialog, std::function<void()> entered)
        : QObject(dialog), m_fnEntered(std::move(entered))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Enter)
            m_fnEntered();
        return false;
    }

private:
    std::function<void()> m_fnEntered;
};

} // namespace

void CWinDeferLayout::AddControl(const QWidget* dialog, QWidget* control, bool followRight, bool followBottom,
                                 bool keepWidth, bool keepHeight)
{
    if (!followRight && !followBottom)
        return;
    const QRect rect = ClientRectOf(dialog, control);
    CWinDeferInfo info;
    info.hWnd = control;
    info.nRightGap = followRight ? dialog->width() - (rect.x() + rect.width()) : -1;
    info.nBottomGap = followBottom ? dialog->height() - (rect.y() + rect.height()) : -1;
    info.bKeepWidth = keepWidth;
    info.bKeepHeight = keepHeight;
    for (CWinDeferInfo& item : m_arrItems) {
        if (item.hWnd == control) {
            item = info;
            return;
        }
    }
    m_arrItems.append(info);
}

bool CWinDeferLayout::Arrange(QWidget* dialog)
{
    if (m_arrItems.isEmpty())
        return true;
    // Every place is worked out before anything moves, so that a control that is gone
    // leaves all of them where they were.
    QList<QPair<QWidget*, QRect>> places;
    places.reserve(m_arrItems.size());
    for (const CWinDeferInfo& item : std::as_const(m_arrItems)) {
        QWidget* control = item.hWnd.data();
        if (!control)
            return false;
        const QRect rect = ClientRectOf(dialog, control);
        int left = rect.x();
        int top = rect.y();
        int right = rect.x() + rect.width();
        int bottom = rect.y() + rect.height();
        if (item.nRightGap >= 0) {
            const int newRight = dialog->width() - item.nRightGap;
            if (item.bKeepWidth)
                left += newRight - right;
            right = newRight;
        }
        if (item.nBottomGap >= 0) {
            const int newBottom = dialog->height() - item.nBottomGap;
            if (item.bKeepHeight)
                top += newBottom - bottom;
            bottom = newBottom;
        }
        // Back from client coordinates to the control's parent's.
        const QPoint origin = control->pos() - rect.topLeft();
        places.append({control, QRect(left + origin.x(), top + origin.y(), right - left, bottom - top)});
    }
    const bool updates = dialog->updatesEnabled();
    dialog->setUpdatesEnabled(false);
    for (const auto& [control, place] : std::as_const(places))
        control->setGeometry(place);
    dialog->setUpdatesEnabled(updates);
    return true;
}

void CWinDeferLayout::SetMinClientSize(CDialogBase& dialog, int cxUnits, int cyUnits)
{
    const QSize frame = dialog.frameGeometry().size() - dialog.size();
    const int per100X = dialog.DialogUnits().ToPixelsX(100);
    const int per100Y = dialog.DialogUnits().ToPixelsY(100);
    // A font without size gives no dialog units; the minimum then stays as it was.
    if (cxUnits >= 0 && per100X > 0)
        m_nMinTrackWidth = cxUnits * per100X / 100 + frame.width();
    if (cyUnits >= 0 && per100Y > 0)
        m_nMinTrackHeight = cyUnits * per100Y / 100 + frame.height();
    // The window system keeps a window's client area at least this large while the user
    // drags its frame, as the minimum tracking size does on Windows.
    dialog.setMinimumSize(m_nMinTrackWidth - frame.width(), m_nMinTrackHeight - frame.height());
}

QRect CWinDeferLayout::GripRect(int cx, int cy) const
{
    return QRect(cx - m_nGripCx, cy - m_nGripCy, m_nGripCx, m_nGripCy);
}

void CWinDeferLayout::DrawSizeGrip(QWidget* dialog) const
{
    const QRect grip = GripRect(dialog->width(), dialog->height());
    if (grip.isEmpty())
        return;
    QPainter painter(dialog);
    QStyleOptionSizeGrip option;
    option.initFrom(dialog);
    option.rect = grip;
    option.corner = Qt::BottomRightCorner;
    dialog->style()->drawControl(QStyle::CE_SizeGrip, &option, &painter, dialog);
}

void CWinDeferLayout::RecordSizes(QWidget* dialog)
{
    m_nLastCx = dialog->width();
    m_nLastCy = dialog->height();
    // The grip is as large as a scroll bar's arrow button.
    const int extent = dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, dialog);
    m_nGripCx = extent;
    m_nGripCy = extent;
    // Moves over the dialog's own area reach it without a pressed button, so that the
    // pointer can show that the grip resizes. Controls keep their own pointer: a control
    // without one would show the grip's while the pointer went straight onto it.
    dialog->setMouseTracking(true);
    auto* watcher = new CControlEnterWatcher(dialog, [this, dialog] {
        if (m_bGripCursor) {
            m_bGripCursor = false;
            ShowDialogCursor(dialog);
        }
    });
    for (QWidget* control : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow())
            continue;
        if (!control->testAttribute(Qt::WA_SetCursor))
            control->setCursor(Qt::ArrowCursor);
        control->installEventFilter(watcher);
    }
}

bool CWinDeferLayout::DialogEvent(QWidget* dialog, QEvent* event, const std::function<bool()>& base)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (OnMouse(dialog, event))
            return true;
        break;
    default:
        break;
    }
    const bool handled = base();
    if (event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        OnSize(dialog, size.width(), size.height());
    } else if (event->type() == QEvent::Paint) {
        DrawSizeGrip(dialog);
    }
    return handled;
}

void CWinDeferLayout::OnSize(QWidget* dialog, int cx, int cy)
{
    Arrange(dialog);
    const QRect oldGrip = GripRect(m_nLastCx, m_nLastCy);
    if (!oldGrip.isEmpty())
        dialog->update(oldGrip);
    m_nLastCx = cx;
    m_nLastCy = cy;
}

bool CWinDeferLayout::OnMouse(QWidget* dialog, QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    const bool inGrip = GripRect(m_nLastCx, m_nLastCy).contains(mouse->position().toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton || !inGrip)
            return false;
        // The window manager resizes from the corner as from its own frame; where there is
        // none (or it declines), the grip follows the pointer itself.
        if (dialog->windowHandle() && dialog->windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge))
            return true;
        m_bDragging = true;
        m_ptDragStart = global;
        m_szDragStart = dialog->size();
        return true;
    case QEvent::MouseMove:
        if (m_bDragging) {
            const QPoint moved = global - m_ptDragStart;
            dialog->resize(m_szDragStart.width() + moved.x(), m_szDragStart.height() + moved.y());
            return true;
        }
        // Only a change between the grip and the rest of the dialog touches the cursor, so
        // that a busy cursor stays.
        if (const bool onGrip = inGrip && mouse->buttons() == Qt::NoButton; onGrip != m_bGripCursor) {
            m_bGripCursor = onGrip;
            ShowDialogCursor(dialog);
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (!m_bDragging || mouse->button() != Qt::LeftButton)
            return false;
        m_bDragging = false;
        return true;
    default:
        return false;
    }
}

void CWinDeferLayout::ShowDialogCursor(QWidget* dialog) const
{
    if (m_bGripCursor)
        dialog->setCursor(Qt::SizeFDiagCursor);
    else if (m_bBusy)
        dialog->setCursor(Qt::BusyCursor);
    else
        dialog->unsetCursor();
}

void CWinDeferLayout::SetBusyCursor(QWidget* dialog, bool busy)
{
    if (busy == m_bBusy)
        return;
    m_bBusy = busy;
    if (busy) {
        // Controls without a cursor of their own show the dialog's.
        for (QWidget* control : dialog->findChildren<QWidget*>()) {
            if (control->isWindow() || !control->testAttribute(Qt::WA_SetCursor))
                continue;
            m_arrOwnCursors.append({control, control->cursor()});
            control->setCursor(Qt::BusyCursor);
        }
    } else {
        for (const auto& [control, cursor] : std::as_const(m_arrOwnCursors)) {
            if (control)
                control->setCursor(cursor);
        }
        m_arrOwnCursors.clear();
    }
    ShowDialogCursor(dialog);
    // Qt sets the window's cursor when the pointer enters a control, and clears it when the
    // control under the pointer is disabled: a pointer that stays where it pressed 実行
    // would keep the arrow.
    if (QWindow* window = dialog->windowHandle(); busy && window && dialog->underMouse())
        window->setCursor(dialog->cursor());
}
