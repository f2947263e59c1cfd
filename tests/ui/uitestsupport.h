#pragma once

#include "ui/common/messagebox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QObject;
class QWidget;

// Reads every message box while it lives and answers it: with the queued answers in
// order, then with IDOK for OK boxes and IDYES for questions.
class CMessageLog
{
public:
    CMessageLog();
    ~CMessageLog();
    CMessageLog(const CMessageLog&) = delete;
    CMessageLog& operator=(const CMessageLog&) = delete;

    void QueueAnswer(int answer) { m_answers.append(answer); }

    QStringList texts;
    QList<MessageBoxKind> kinds;
    QList<QWidget*> owners;

private:
    QList<int> m_answers;
    MessageBoxHook m_previous;
};

// Runs `action` on the next modal window that opens and for which `action` returns true
// (it may decline a window that is not the one it waits for). Gives up a few seconds after
// a window it declines appeared, and when the test ends.
void WhenModal(std::function<bool(QWidget*)> action);

// Runs `action` on the next popup menu that opens (see WhenModal), unless `context` is
// destroyed first: a test that expects no menu leaves nothing waiting for a later one.
void WhenPopup(QObject* context, std::function<bool(QMenu*)> action);
// The commands and texts of a menu's items, in order.
QList<int> MenuCommands(const QMenu* menu);
QStringList MenuTexts(const QMenu* menu);
// Chooses the item of `nCommand` with a click of `button`, as the user would.
void ChooseMenuCommand(QMenu* menu, int nCommand, Qt::MouseButton button = Qt::LeftButton);
// Handles the events that wait and, round by round, those they bring about: what an action
// on a window causes has then happened, without a wait for some time, so that a check that
// something did not happen can follow. (The offscreen platform queues its answer to a
// window's change before the change returns.)
void HandlePendingEvents();
// Handles events until `condition` holds; false when it still does not after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Shows a top-level window and makes it the active one, as the user's click on it would.
void ShowActive(QWidget* window);

// Delivers a drop of local files on `target` as the platform's drag and drop does.
void DropFiles(QWidget* target, const QStringList& paths);
