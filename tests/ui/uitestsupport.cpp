#include "tests/ui/uitestsupport.h"

#include "resources/resourceids.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

CMessageLog::CMessageLog()
{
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
    SetMessageBoxHook(std::move(m_previous));
}

void WhenModal(std::function<bool(QWidget*)> action)
{
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, action] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool done = (modal && modal->isVisible() && action(modal)) || clock->elapsed() > 5000;
        if (done) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(10);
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
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}
