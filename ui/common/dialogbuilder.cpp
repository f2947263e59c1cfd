/*
 * Turns a template into child widgets in three passes: the first makes, tags and places each
 * control, the second ties labels with a mnemonic to the control they announce, the third widens
 * texts that do not fit. The order counts, because a label can only be tied to a control that
 * exists, and widening measures the neighbours where they stand. The control ID travels as a
 * dynamic property on the widget; DlgCtrlId reads it back, and FitControlToText uses it to tell
 * template controls from other children of the dialog.
 */
#include "ui/common/dialogbuilder.h"

#include "resources/resourceids.h"
#include "ui/common/dialogunits.h"
#include "ui/common/listbox.h"
#include "ui/common/multilineedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

const char* const CTRL_ID_PROPERTY = "tessoraCtrlId";

bool HasStyle(const CDlgItemTemplate& item, uint32_t style)
{
    return (item.nStyle & style) != 0;
}

// Without the style the bar stays hidden even when the content overflows; with it the bar appears
// on overflow only.
Qt::ScrollBarPolicy ScrollPolicy(const CDlgItemTemplate& item, uint32_t style)
{
    return HasStyle(item, style) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
}

// A doubled ampersand is a literal one and is skipped as a pair: "A && B" has no mnemonic, while
// in "&&&Name" the third ampersand marks N. An ampersand at the very end marks nothing, and empty
// text gives false.
bool HasMnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return true;
            ++i;
        }
    }
    return false;
}

// Gives null for a kind without a case. BuildDialogControls uses the result unchecked, so a new
// kind needs its case here first.
QWidget* MakeControl(QWidget* dialog, const CDlgItemTemplate& item, const QRect& rect)
{
    const QString text = QString::fromUtf16(item.pszText);
    QWidget* control = nullptr;
    switch (item.nKind) {
    case DLGCTL_STATIC: {
        auto* label = new QLabel(text, dialog);
        label->setAlignment((HasStyle(item, CTLS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        // QLabel would otherwise guess the format and render text that looks like markup.
        label->setTextFormat(Qt::PlainText);
        control = label;
        break;
    }
    case DLGCTL_ICON: {
        auto* label = new QLabel(dialog);
        label->setPixmap(QIcon(IconResourcePath(item.nIconId)).pixmap(rect.size()));
        control = label;
        break;
    }
    case DLGCTL_PUSHBUTTON: {
        auto* button = new QPushButton(text, dialog);
        // An auto-default button takes the Enter key while it has the focus; the default button
        // gets it when no such button is focused.
        button->setAutoDefault(true);
        button->setDefault(HasStyle(item, CTLS_DEFAULT));
        control = button;
        break;
    }
    case DLGCTL_CHECKBOX:
        control = new QCheckBox(text, dialog);
        break;
    case DLGCTL_RADIOBUTTON:
        control = new QRadioButton(text, dialog);
        break;
    case DLGCTL_EDIT:
        if (HasStyle(item, CTLS_MULTILINE)) {
            auto* edit = new CMultiLineEdit(dialog);
            edit->SetText(text);
            edit->setReadOnly(HasStyle(item, CTLS_READONLY));
            // A read-only edit still has a caret, and its text can be selected from the
            // keyboard and copied; Tab leaves it as in any dialog.
            if (edit->isReadOnly())
                edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            edit->setTabChangesFocus(true);
            // Without CTLS_AUTOHSCROLL long lines wrap at the widget's width; with it they run on
            // past the edge.
            edit->setLineWrapMode(HasStyle(item, CTLS_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            edit->setVerticalScrollBarPolicy(ScrollPolicy(item, CTLS_VSCROLL));
            edit->setHorizontalScrollBarPolicy(ScrollPolicy(item, CTLS_HSCROLL));
            control = edit;
        } else {
            auto* edit = new QLineEdit(text, dialog);
            edit->setReadOnly(HasStyle(item, CTLS_READONLY));
            edit->setFrame(HasStyle(item, CTLS_BORDER));
            control = edit;
        }
        break;
    case DLGCTL_LISTBOX: {
        auto* list = new CListBox(HasStyle(item, CTLS_SORT), HasStyle(item, CTLS_EXTENDEDSEL), dialog);
        list->setVerticalScrollBarPolicy(ScrollPolicy(item, CTLS_VSCROLL));
        // The horizontal extent is only of use with a scroll bar to reach it.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        if (!HasStyle(item, CTLS_BORDER))
            list->setFrameShape(QFrame::NoFrame);
        control = list;
        break;
    }
    case DLGCTL_COMBOBOX: {
        auto* combo = new QComboBox(dialog);
        combo->setEditable(true);
        // The edit holds what the user typed: a Windows combo box neither completes it
        // from its list (Qt's completer would, ignoring case) nor adds it to the list.
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setDuplicatesEnabled(true);
        control = combo;
        break;
    }
    case DLGCTL_PROGRESS: {
        auto* bar = new QProgressBar(dialog);
        bar->setTextVisible(false);
        control = bar;
        break;
    }
    case DLGCTL_LISTVIEW: {
        auto* view = new QTreeWidget(dialog);
        view->setRootIsDecorated(false);
        // The view measures one row and applies its height to all, so rows must not differ in
        // height.
        view->setUniformRowHeights(true);
        view->header()->setSectionsClickable(!HasStyle(item, CTLS_NOSORTHEADER));
        view->header()->setStretchLastSection(false);
        control = view;
        break;
    }
    }
    return control;
}

void PlaceControl(QWidget* control, const CDlgItemTemplate& item, const QRect& rect)
{
    QRect place = rect;
    if (item.nKind == DLGCTL_COMBOBOX) {
        // The template's height includes the open list; the closed box is as tall as
        // its font needs.
        auto* combo = static_cast<QComboBox*>(control);
        // With a template height of 120, a size hint of 24 and a font height of 16, the box
        // becomes 24 high and the list shows (120 - 24) / 18 = 5 rows. A template height below the
        // hint wins, which leaves no room for the list; the outer maximum then still allows one
        // row.
        const int closed = std::min(rect.height(), combo->sizeHint().height());
        place.setHeight(closed);
        const int rowHeight = std::max(1, combo->fontMetrics().height() + 2);
        combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / rowHeight));
    }
    control->setGeometry(place);
}

// Controls with CTLS_TABSTOP keep the policy Qt gave them. Radio buttons keep it even without that
// style, since click focus alone would take them out of the Tab key's reach.
void SetFocusPolicy(QWidget* control, const CDlgItemTemplate& item)
{
    if (item.nKind == DLGCTL_STATIC || item.nKind == DLGCTL_ICON) {
        control->setFocusPolicy(Qt::NoFocus);
        return;
    }
    // A control outside the tab order can still take the focus by a click.
    if (!HasStyle(item, CTLS_TABSTOP) && item.nKind != DLGCTL_RADIOBUTTON)
        control->setFocusPolicy(Qt::ClickFocus);
}

// Icons pass this test too, being labels; TextWidthNeeded sorts them out by their pixmap.
bool IsFittable(const QWidget* control)
{
    return qobject_cast<const QLabel*>(control) || qobject_cast<const QCheckBox*>(control)
        || qobject_cast<const QRadioButton*>(control);
}

bool IsRightAligned(const QWidget* control)
{
    const auto* label = qobject_cast<const QLabel*>(control);
    return label && (label->alignment() & Qt::AlignRight);
}

} // namespace

// Each item appends exactly one control, so controls[i] belongs to dlgTemplate.items[i]; the label
// pass relies on that. The dialog needs its size beforehand, because fitting takes the parent's
// current width as the limit.
QList<QWidget*> BuildDialogControls(QWidget* dialog, const CDlgTemplate& dlgTemplate, const CDialogUnits& units)
{
    QList<QWidget*> controls;
    QButtonGroup* radioGroup = nullptr;
    for (const CDlgItemTemplate& item : dlgTemplate.items) {
        const QRect rect = units.ToPixels(item.x, item.y, item.cx, item.cy);
        QWidget* control = MakeControl(dialog, item, rect);
        control->setProperty(CTRL_ID_PROPERTY, item.nId);
        // A control with ID 100 can be found as "ctrl100". IDC_STATIC names no particular control,
        // so it makes no object name.
        if (item.nId != IDC_STATIC)
            control->setObjectName(QStringLiteral("ctrl%1").arg(item.nId));
        PlaceControl(control, item, rect);
        SetFocusPolicy(control, item);
        control->setEnabled(!HasStyle(item, CTLS_DISABLED));

        // Radio buttons belong together from one with CTLS_GROUP to the next control
        // with it, as in a Windows dialog.
        if (HasStyle(item, CTLS_GROUP))
            radioGroup = nullptr;
        if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            // The group is made at the first radio button that needs it. Buttons A (CTLS_GROUP),
            // B, C (CTLS_GROUP), D form the groups A-B and C-D; without groups of their own, Qt
            // would treat all radio buttons of one parent as exclusive.
            if (!radioGroup)
                radioGroup = new QButtonGroup(dialog);
            radioGroup->addButton(radio);
        }
        controls.append(control);
    }

    // A label without a buddy shows its ampersands as they are, which is what CTLS_NOPREFIX asks
    // for. Labels and icons in between are passed over, so "&Name", an icon and an edit tie the
    // label to the edit; if nothing suitable follows, the label stays without a buddy.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const CDlgItemTemplate& item = dlgTemplate.items[i];
        auto* label = qobject_cast<QLabel*>(controls[i]);
        if (!label || item.nKind != DLGCTL_STATIC || HasStyle(item, CTLS_NOPREFIX) || !HasMnemonic(label->text()))
            continue;
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const DlgControlKind kind = dlgTemplate.items[j].nKind;
            if (kind != DLGCTL_STATIC && kind != DLGCTL_ICON) {
                label->setBuddy(controls[j]);
                break;
            }
        }
    }

    // Runs after the buddies are set, because a label with a buddy hides the ampersand and needs
    // less width. When two texts compete for the same gap, the earlier one in the template takes
    // it first.
    for (QWidget* control : controls)
        FitControlToText(control);
    return controls;
}

// A null pointer and a widget without the property both give IDC_STATIC, so the result does not
// tell them from a template's static control.
int DlgCtrlId(const QWidget* control)
{
    const QVariant id = control ? control->property(CTRL_ID_PROPERTY) : QVariant();
    return id.isValid() ? id.toInt() : IDC_STATIC;
}

int TextWidthNeeded(const QWidget* control)
{
    if (!IsFittable(control))
        return 0;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (!label->pixmap().isNull())
            return 0;
    }
    // For check boxes and radio buttons the hint includes the mark beside the text.
    return control->sizeHint().width();
}

void FitControlToText(QWidget* control)
{
    const int needed = TextWidthNeeded(control);
    QWidget* parent = control->parentWidget();
    // Controls that are not fitted report 0 and leave here as well.
    if (needed <= control->width() || !parent)
        return;

    const QRect rect = control->geometry();
    const bool toLeft = IsRightAligned(control);
    int limit = toLeft ? 0 : parent->width();
    for (QObject* child : parent->children()) {
        auto* other = qobject_cast<QWidget*>(child);
        if (!other || other == control || other->isWindow() || !other->property(CTRL_ID_PROPERTY).isValid())
            continue;
        const QRect r = other->geometry();
        // Only controls that share at least one pixel row stand in the way. One that already
        // overlaps the box sideways lies on neither side and sets no limit.
        if (r.bottom() < rect.top() || r.top() > rect.bottom())
            continue;
        if (toLeft && r.right() < rect.left())
            limit = std::max(limit, r.right() + 1);
        else if (!toLeft && r.left() > rect.right())
            limit = std::min(limit, r.left());
    }

    // QRect's right edge is inclusive, hence the ones added and taken off. A box from 10 to 59
    // that needs 80 ends at 89, or at 74 when a neighbour starts at 75. Right-aligned text ending
    // at 99 that needs 60 starts at 40, or at 50 when a neighbour ends at 49.
    QRect fitted = rect;
    if (toLeft)
        fitted.setLeft(std::max(limit, rect.right() + 1 - needed));
    else
        fitted.setRight(std::min(limit, rect.left() + needed) - 1);
    control->setGeometry(fitted);
}
