/*
 * Lets a test drive windows that block it, from within the one GUI thread. Message boxes are
 * answered by a hook, while modal windows and popup menus are found by a polling timer that runs
 * inside their own event loops. WhenModal and WhenPopup therefore have to be called before the
 * code that opens the window. The other helpers read and click menus, activate windows, wait on a
 * condition and send drop events directly to a widget.
 */
#include "tests/ui/uitestsupport.h"

#include "resources/resourceids.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

CMessageLog::CMessageLog()
{
    // The hook captures `this`, so the log must stay at one address for as long as it is
    // installed.
    m_previous = SetMessageBoxHook([this](const QString& text, MessageBoxKind kind, QWidget* owner) {
        texts.append(text);
        kinds.append(kind);
        owners.append(owner);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return kind == MSGBOX_YESNO ? IDYES : IDOK;
    });
}

CMessageLog::~CMessageLog()
{
    // Logs that overlap must end in reverse order of creation, since each puts back the hook it
    // found.
    SetMessageBoxHook(std::move(m_previous));
}

namespace {

// Polls for a window that `find` returns until `action` takes it, or gives up; the
// polling also ends with `context`.
void WhenWindow(QObject* context, std::function<QWidget*()> find, std::function<bool(QWidget*)> action)
{
    auto* timer = new QTimer(context);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, find, action] {
        QWidget* window = find();
        // An action that returns false is tried again at the next tick, 10 ms later; after 5 s
        // polling ends without reporting a failure itself.
        const bool done = (window && window->isVisible() && action(window)) || clock->elapsed() > 5000;
        if (done) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

} // namespace

void WhenModal(std::function<bool(QWidget*)> action)
{
    WhenWindow(qApp, [] { return QApplication::activeModalWidget(); }, std::move(action));
}

void WhenPopup(QObject* context, std::function<bool(QMenu*)> action)
{
    WhenWindow(context, [] { return QApplication::activePopupWidget(); },
               [action](QWidget* popup) {
                   // A popup that is not a menu, such as a combo box's list, is declined and
                   // polling goes on.
                   auto* menu = qobject_cast<QMenu*>(popup);
                   return menu && action(menu);
               });
}

QList<int> MenuCommands(const QMenu* menu)
{
    QList<int> commands;
    // Items without data, separators among them, give 0.
    for (const QAction* action : menu->actions())
        commands.append(action->data().toInt());
    return commands;
}

QStringList MenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->text());
    return texts;
}

void ChooseMenuCommand(QMenu* menu, int nCommand, Qt::MouseButton button)
{
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == nCommand) {
            const QPoint at = menu->actionGeometry(action).center();
            QTest::mouseMove(menu, at);
            QTest::mouseClick(menu, button, Qt::NoModifier, at);
            return;
        }
    }
    ADD_FAILURE() << "no menu item for command " << nCommand;
    // A menu left open would keep a blocking exec() from returning.
    menu->close();
}

void ShowActive(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so it gets one check even with a timeout of 0.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the sleep keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

void DropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The enter event must go first, because Qt hands the drop to the widget that accepted it.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}
