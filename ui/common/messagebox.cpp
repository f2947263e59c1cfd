#include "ui/common/messagebox.h"

#include "resources/resourceids.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

const char16_t* const MESSAGEBOX_CAPTION = u"Tessora";

namespace {

MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

QWidget* ActiveWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

int TessoraMessageBox(const QString& text, MessageBoxKind kind, QWidget* owner)
{
    if (!owner)
        owner = ActiveWindow();
    if (Hook())
        return Hook()(text, kind, owner);

    // Texts carry Windows line ends; a lone line feed is what a label breaks at.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const bool question = kind == MSGBOX_YESNO;
    // Qt places a box over its owner, even over one not shown yet, which has no place of
    // its own: a message at start-up would open in the screen's corner. Without an owner
    // it opens in the middle of the screen, as the main window does.
    QWidget* parent = owner && owner->isVisible() ? owner : nullptr;
    QPointer<QMessageBox> box = new QMessageBox(question ? QMessageBox::Question : QMessageBox::Warning,
                                                QString::fromUtf16(MESSAGEBOX_CAPTION), shown,
                                                question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    const int answer = box->exec();
    delete box.data();
    if (!question)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
