#include "ui/common/dialogbase.h"

#include "resources/resourceids.h"
#include "ui/common/dialogbuilder.h"
#include "ui/common/listbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QUrl>

namespace {

Qt::WindowFlags WindowFlagsOf(const CDlgTemplate& dlgTemplate)
{
    // A window of its own type gets its own taskbar entry; a dialog type may not.
    Qt::WindowFlags flags = (dlgTemplate.nStyle & DLGS_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (dlgTemplate.nStyle & DLGS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dlgTemplate.nStyle & DLGS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (dlgTemplate.nStyle & DLGS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// The letter a text marks with "&"; a null character when there is none.
QChar MnemonicOf(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return text[i + 1].toUpper();
            ++i;
        }
    }
    return QChar();
}

// EM_LIMITTEXT: the user may not make the text longer than the limit, but text the
// program put there stays whole and may still be shortened. A user's change that makes
// the text longer than both the limit and what it was is refused.
class CTextLimit : public QObject
{
public:
    CTextLimit(QLineEdit* edit, int maxChars) : QObject(edit), m_nMaxChars(maxChars), m_strNow(edit->text())
    {
        // textEdited comes before textChanged for one change, so m_strNow still holds the
        // text from before the user's change. The edit's own text is read because a
        // refused change's textChanged still carries the refused text.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { m_strNow = edit->text(); });
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
            if (text.size() <= m_nMaxChars || text.size() <= m_strNow.size())
                return;
            const int cursor = edit->cursorPosition() - int(text.size() - m_strNow.size());
            edit->setText(m_strNow);
            edit->setCursorPosition(std::max(0, cursor));
        });
    }

    void SetMaxChars(int maxChars) { m_nMaxChars = maxChars; }

private:
    int m_nMaxChars;
    QString m_strNow;
};

} // namespace

CDialogBase::CDialogBase(int nTemplateId, QWidget* pOwner)
    : QDialog(pOwner), m_pTemplate(FindDialogTemplate(nTemplateId))
{
    if (!m_pTemplate) {
        m_pUnits = std::make_unique<CDialogUnits>(font());
        return;
    }
    setWindowFlags(WindowFlagsOf(*m_pTemplate));
    setWindowTitle(QString::fromUtf16(m_pTemplate->pszTitle));
    setFont(DialogFont(QString::fromUtf16(m_pTemplate->pszFontName), m_pTemplate->nPointSize));
    m_pUnits = std::make_unique<CDialogUnits>(font());
}

CDialogBase::~CDialogBase() = default;

bool CDialogBase::Create()
{
    if (m_bCreated)
        return true;
    if (!m_pTemplate)
        return false;
    m_bCreated = true;

    const QSize client(m_pUnits->ToPixelsX(m_pTemplate->cx), m_pUnits->ToPixelsY(m_pTemplate->cy));
    if (m_pTemplate->nStyle & DLGS_RESIZABLE)
        resize(client);
    else
        setFixedSize(client);

    m_controls = BuildDialogControls(this, *m_pTemplate, *m_pUnits);
    for (QWidget* control : m_controls) {
        const int id = DlgCtrlId(control);
        if (id != IDC_STATIC && !m_controlsById.contains(id))
            m_controlsById.insert(id, control);
        if (auto* button = qobject_cast<QPushButton*>(control); button && button->isDefault())
            m_nDefId = id;
    }

    if (m_pTemplate->nStyle & DLGS_ACCEPTFILES) {
        setAcceptDrops(true);
        // Files dropped on a text field belong to the dialog, as on Windows, where only
        // the window that accepts files receives them.
        for (QLineEdit* edit : findChildren<QLineEdit*>())
            edit->setAcceptDrops(false);
        for (QPlainTextEdit* edit : findChildren<QPlainTextEdit*>())
            edit->setAcceptDrops(false);
    }

    ConnectCommands();
    OnInitDialog();
    return true;
}

int CDialogBase::DoModal()
{
    if (!Create())
        return -1;
    return exec();
}

void CDialogBase::EndDialog(int nResult)
{
    done(nResult);
}

QWidget* CDialogBase::GetDlgItem(int nId) const
{
    return m_controlsById.value(nId);
}

void CDialogBase::SetDefID(int nId)
{
    m_nDefId = nId;
    QPushButton* newDefault = nullptr;
    for (QWidget* control : m_controls) {
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            if (DlgCtrlId(button) == nId)
                newDefault = button;
            else
                button->setDefault(false);
        }
    }
    if (newDefault)
        newDefault->setDefault(true);
}

void CDialogBase::GotoDlgCtl(QWidget* pControl)
{
    if (!pControl)
        return;
    pControl->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(pControl))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(pControl); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
}

QMenu* CDialogBase::GetSystemMenu()
{
    if (m_pSysMenu)
        return m_pSysMenu;
    m_pSysMenu = new QMenu(this);
    QAction* close = m_pSysMenu->addAction(QStringLiteral("閉じる(&C)\tAlt+F4"));
    close->setData(SC_CLOSE);
    connect(m_pSysMenu, &QMenu::triggered, this, [this](QAction* action) { OnSysCommand(action->data().toInt()); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(shortcut, &QShortcut::activated, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
    return m_pSysMenu;
}

void CDialogBase::AppendSystemMenuSeparator()
{
    GetSystemMenu()->addSeparator();
}

void CDialogBase::AppendSystemMenuItem(int nCommand, const QString& text)
{
    GetSystemMenu()->addAction(text)->setData(nCommand);
}

QList<CDialogBase::CCommandEntry> CDialogBase::CommandMap()
{
    return {};
}

bool CDialogBase::OnInitDialog()
{
    return true;
}

void CDialogBase::OnOK()
{
    EndDialog(IDOK);
}

void CDialogBase::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialogBase::OnSysCommand(int nCommand)
{
    if (nCommand == SC_CLOSE)
        close();
}

void CDialogBase::OnDropFiles(const QStringList&)
{
}

void CDialogBase::PostCloseRequest()
{
    QMetaObject::invokeMethod(this, [this] { OnCancel(); }, Qt::QueuedConnection);
}

void CDialogBase::accept()
{
    OnOK();
}

void CDialogBase::reject()
{
    OnCancel();
}

void CDialogBase::keyPressEvent(QKeyEvent* event)
{
    // Shift+F10 asks the control with the focus for its context menu, as the Menu key does
    // through the platform; a control without one passes the request on to the dialog.
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        QWidget* target = focusWidget() ? focusWidget() : this;
        const QPoint pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos), event->modifiers());
        QApplication::sendEvent(target, &request);
        event->accept();
        return;
    }
    // As in a Windows dialog, a letter alone acts as a mnemonic when the control with the
    // focus does not take letters itself (buttons pass them on to the dialog).
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers == Qt::NoModifier && event->text().size() == 1 && event->text()[0].isLetterOrNumber()
        && PressMnemonic(event->text()[0].toUpper())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialogBase::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (Menu key, Shift+F10) the request reaches the dialog when the
    // control with the focus has no menu of its own; a right click only on free area.
    QWidget* child = childAt(event->pos());
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    if (m_pSysMenu && (fromKeyboard || !child || qobject_cast<QLabel*>(child))) {
        ShowSystemMenu(event->globalPos());
        event->accept();
        return;
    }
    event->ignore();
}

void CDialogBase::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CDialogBase::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CDialogBase::dropEvent(QDropEvent* event)
{
    if (!acceptDrops() || !event->mimeData()->hasUrls())
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths.append(url.isLocalFile() ? url.toLocalFile() : QString());
    event->acceptProposedAction();
    OnDropFiles(paths);
}

void CDialogBase::ConnectCommands()
{
    bool okMapped = false;
    bool cancelMapped = false;
    for (const CCommandEntry& entry : CommandMap()) {
        QWidget* control = GetDlgItem(entry.nId);
        const auto handler = entry.handler;
        switch (entry.nCode) {
        case BN_CLICKED:
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                connect(button, &QAbstractButton::clicked, this, [handler] { handler(); });
                okMapped |= entry.nId == IDOK;
                cancelMapped |= entry.nId == IDCANCEL;
            }
            break;
        case EN_UPDATE:
            if (auto* edit = qobject_cast<QLineEdit*>(control))
                connect(edit, &QLineEdit::textChanged, this, [handler] { handler(); });
            break;
        case CBN_EDITUPDATE:
            if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
                connect(combo->lineEdit(), &QLineEdit::textEdited, this, [handler] { handler(); });
            break;
        case CBN_SELENDOK:
            if (auto* combo = qobject_cast<QComboBox*>(control))
                connect(combo, &QComboBox::activated, this, [handler] { handler(); });
            break;
        case LBN_SELCHANGE:
            if (auto* list = dynamic_cast<CListBox*>(control))
                list->SetSelChangeHandler(handler);
            break;
        }
    }
    if (auto* ok = GetDlgItemAs<QAbstractButton>(IDOK); ok && !okMapped)
        connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    if (auto* cancel = GetDlgItemAs<QAbstractButton>(IDCANCEL); cancel && !cancelMapped)
        connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

bool CDialogBase::PressMnemonic(QChar key)
{
    for (QWidget* control : m_controls) {
        if (!control->isVisible() || !control->isEnabled())
            continue;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            if (label->buddy() && MnemonicOf(label->text()) == key) {
                GotoDlgCtl(label->buddy());
                return true;
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (MnemonicOf(button->text()) == key) {
                if (qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button))
                    button->setFocus(Qt::ShortcutFocusReason);
                button->click();
                return true;
            }
        }
    }
    return false;
}

void CDialogBase::ShowSystemMenu(const QPoint& globalPos)
{
    m_pSysMenu->popup(globalPos);
}

void LimitText(QLineEdit* pEdit, int nMaxChars)
{
    for (QObject* child : pEdit->children()) {
        if (auto* limit = dynamic_cast<CTextLimit*>(child)) {
            limit->SetMaxChars(nMaxChars);
            return;
        }
    }
    new CTextLimit(pEdit, nMaxChars);
}
