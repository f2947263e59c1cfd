/*
 * Lets a test act as the user: message boxes are answered through a hook, menu clicks and file
 * drops are synthesized, and the event loop is run until their effects show. WhenModal and
 * WhenPopup both arm a polling timer through WhenWindow, so they are called before the step that
 * opens the window, which may block the test in its own event loop.
 */
#include "tests/ui/uitestsupport.h"

#include "resources/resourceids.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

CMessageLog::CMessageLog()
{
    // The hook captures this, so it must not outlive the log. Nested logs have to end in reverse
    // order, since each one restores the hook it found.
    m_previous = SetMessageBoxHook([this](const QString& text, MessageBoxKind kind, QWidget* owner) {
        texts.append(text);
        kinds.append(kind);
        owners.append(owner);
        // A queued answer goes to the next box of either kind: one meant for a question is used up
        // by an OK box that comes first.
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return kind == MSGBOX_YESNO ? IDYES : IDOK;
    });
}

CMessageLog::~CMessageLog()
{
    SetMessageBoxHook(std::move(m_previous));
}

namespace {

// Polls for a window that `find` returns until `action` takes it, or gives up: a few
// seconds after a window appeared that it did not take (timed from the window's
// appearance, however long the machine took to open it), or when the test that asked has
// ended. The polling also ends with `context`.
void WhenWindow(QObject* context, std::function<QWidget*()> find, std::function<bool(QWidget*)> action)
{
    auto* timer = new QTimer(context);
    struct CSeen
    {
        QPointer<QWidget> window;
        QElapsedTimer since;
    };
    // Ticks share this state through the pointer, because the lambda is not mutable.
    auto seen = std::make_shared<CSeen>();
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, test, find, action] {
        bool done = testing::UnitTest::GetInstance()->current_test_info() != test;
        QWidget* window = find();
        if (!done && window && window->isVisible()) {
            // The guarded pointer turns null when its window is destroyed, so a new window at the
            // same address still restarts the clock.
            if (seen->window != window) {
                seen->window = window;
                seen->since.start();
            }
            done = action(window) || seen->since.elapsed() > 5000;
        }
        if (done) {
            // The timer is emitting the signal that runs this lambda, so it is stopped now and
            // deleted later.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

} // namespace

void WhenModal(std::function<bool(QWidget*)> action)
{
    // The application outlives the test, so here it is the test check in WhenWindow that ends the
    // polling.
    WhenWindow(qApp, [] { return QApplication::activeModalWidget(); }, std::move(action));
}

void WhenPopup(QObject* context, std::function<bool(QMenu*)> action)
{
    WhenWindow(context, [] { return QApplication::activePopupWidget(); },
               [action](QWidget* popup) {
                   // Another kind of popup, such as a combo box list, casts to null and counts as
                   // declined.
                   auto* menu = qobject_cast<QMenu*>(popup);
                   return menu && action(menu);
               });
}

QList<int> MenuCommands(const QMenu* menu)
{
    QList<int> commands;
    // An action without data, such as a separator, is listed as 0.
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
    // Closing ends a blocking exec of the menu, so the test fails instead of hanging.
    menu->close();
}

void ShowActive(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    // A failed assertion returns from this function only; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

void HandlePendingEvents()
{
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so it is tried at least once even with a timeout
    // of 0.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt delivers a drop to the widget that accepted the enter event, so the enter goes first.
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}
