#include "ui/common/windowrect.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QMargins FrameMargins(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

// The client rectangle of a window whose frame has these margins.
QRect ClientRectOf(const QRect& outer, const QMargins& frame)
{
    return outer.marginsRemoved(frame);
}

// Waits, while the window is shown, for the first moment its frame is known and then
// places the window so that its outer rectangle is the one asked for.
class CFrameFit : public QObject
{
public:
    CFrameFit(QWidget* window, const QRect& rect) : QObject(window), m_window(window), m_rect(rect)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
            deleteLater();
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (const QMargins frame = FrameMargins(m_window); !frame.isNull()) {
                m_window->removeEventFilter(this);
                deleteLater();
                m_window->setGeometry(ClientRectOf(m_rect, frame));
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QRect m_rect;
};

} // namespace

QRect GetWindowRect(const QWidget* window)
{
    const QMargins frame = FrameMargins(window);
    return window->geometry().marginsAdded(frame);
}

void SetWindowRect(QWidget* window, const QRect& asked)
{
    // As on Windows, a window is never made larger than the desktop: a rectangle from an
    // edited or damaged file could otherwise ask for gigabytes of window memory.
    QRect rect = asked;
    if (const QScreen* screen = window->screen())
        rect.setSize(rect.size().boundedTo(screen->virtualSize()));
    // A rectangle set again replaces one still waiting for the frame.
    for (QObject* child : window->children()) {
        if (auto* pending = dynamic_cast<CFrameFit*>(child)) {
            window->removeEventFilter(pending);
            pending->deleteLater();
        }
    }
    const QMargins frame = FrameMargins(window);
    if (!frame.isNull()) {
        window->setGeometry(ClientRectOf(rect, frame));
        return;
    }
    window->resize(rect.size());
    window->move(rect.topLeft());
    new CFrameFit(window, rect);
}
