/*
 * Implements a list box with Windows-like behaviour on top of Qt's list view. The items live in a
 * private model that CListBox reads directly and changes by inserting and removing runs of rows; a
 * delegate gives each row its size from values stored in that model. The selection and the caret
 * are kept by Qt's selection model, not here. Methods that may alter the selection hold a
 * CProgramChange meanwhile, so the selection handler hears of the user's changes only.
 */
#include "ui/common/listbox.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QHash>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The order of a sorted list: alphabetical without regard to case; names equal in that
// order keep a fixed order by their codes.
bool ItemLess(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // "ABC" and "abc" tie in the first comparison; the second puts "ABC" first.
    return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace

// Insert and Remove keep the rows and the text counts in step, so rows must not be added, removed
// or renamed around them. Item data can be written directly, because the view never shows it.
class CListBoxModel : public QAbstractListModel
{
public:
    struct Item
    {
        QString text;
        // Negative means not measured yet; mutable lets the const MaxItemTextWidth store its
        // result.
        mutable int width = -1; // measured on demand
        int data = 0;
    };

    QList<Item> m_items;
    // Counts are needed because a text may occur more than once: it is gone only when its last
    // item is.
    QHash<QString, int> m_texts; // text -> number of items with it
    int m_nItemHeight = 0;
    bool m_bItemHeightSet = false; // else the height follows the font
    int m_nExtent = 0;

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_items[index.row()].text;
        return QVariant();
    }

    // `items` must not be empty, or the announced last row would lie before the first. The gap is
    // opened in one step and then filled, so the rows behind it move once.
    void Insert(int row, const QList<Item>& items)
    {
        beginInsertRows(QModelIndex(), row, row + int(items.size()) - 1);
        m_items.insert(row, items.size(), Item());
        for (qsizetype i = 0; i < items.size(); ++i) {
            m_items[row + i] = items[i];
            ++m_texts[items[i].text];
        }
        endInsertRows();
    }

    // Both ends are inclusive and must be valid rows. The counts are lowered first, while the
    // texts can still be read.
    void Remove(int first, int last)
    {
        beginRemoveRows(QModelIndex(), first, last);
        for (int row = first; row <= last; ++row) {
            auto it = m_texts.find(m_items[row].text);
            if (it != m_texts.end() && --it.value() == 0)
                m_texts.erase(it);
        }
        m_items.remove(first, last - first + 1);
        endRemoveRows();
    }
};

namespace {

// Every row is as tall as the list's item height and as wide as its horizontal extent,
// or the visible width when that is larger, as in a Windows list box.
class CListBoxDelegate : public QStyledItemDelegate
{
public:
    CListBoxDelegate(CListBox* list, const CListBoxModel* model)
        : QStyledItemDelegate(list), m_pList(list), m_pModel(model)
    {
    }

    // The index is ignored: all rows share one size, which the view's uniform item sizes depend
    // on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(std::max(m_pModel->m_nExtent, m_pList->viewport()->width()), m_pModel->m_nItemHeight);
    }

private:
    CListBox* m_pList;
    const CListBoxModel* m_pModel;
};

} // namespace

// Marks a change the program makes, so that the selection changes it causes are not taken
// for the user's.
class CListBox::CProgramChange
{
public:
    // A counter instead of a flag lets these objects nest, and the destructor restores it on early
    // returns too.
    explicit CProgramChange(CListBox* list) : m_pList(list) { ++m_pList->m_nProgramChanges; }
    ~CProgramChange() { --m_pList->m_nProgramChanges; }
    CProgramChange(const CProgramChange&) = delete;
    CProgramChange& operator=(const CProgramChange&) = delete;

private:
    CListBox* m_pList;
};

CListBox::CListBox(bool bSorted, bool bMultipleSelection, QWidget* parent)
    : QListView(parent), m_pModel(new CListBoxModel), m_bSorted(bSorted)
{
    // A view does not take ownership of its model, so the parent link is what deletes it with the
    // list.
    m_pModel->setParent(this);
    m_pModel->m_nItemHeight = fontMetrics().height();
    setModel(m_pModel);
    setItemDelegate(new CListBoxDelegate(this, m_pModel));
    setUniformItemSizes(true);
    // Rows are at least as wide as the viewport, so they must be laid out again when the list is
    // resized.
    setResizeMode(QListView::Adjust);
    setTextElideMode(Qt::ElideNone);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(bMultipleSelection ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // setModel creates the selection model, so this must come after it; setting another model
    // later would lose the connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_nProgramChanges == 0 && m_selChangeHandler)
            m_selChangeHandler();
    });
}

CListBox::~CListBox() = default;

int CListBox::GetCount() const
{
    return int(m_pModel->m_items.size());
}

QString CListBox::GetText(int index) const
{
    if (index < 0 || index >= GetCount())
        return QString();
    return m_pModel->m_items[index].text;
}

QStringList CListBox::GetTexts() const
{
    QStringList texts;
    texts.reserve(GetCount());
    for (const CListBoxModel::Item& item : m_pModel->m_items)
        texts.append(item.text);
    return texts;
}

int CListBox::AddString(const QString& text)
{
    const CProgramChange change(this);
    const auto& items = m_pModel->m_items;
    int row = GetCount();
    if (m_bSorted) {
        // upper_bound puts a text behind the items equal to it. The search needs the present items
        // in ItemLess order, which holds as long as they all came in through the sorted branches.
        row = int(std::upper_bound(items.begin(), items.end(), text,
                                   [](const QString& t, const CListBoxModel::Item& item) { return ItemLess(t, item.text); })
                  - items.begin());
    }
    m_pModel->Insert(row, {CListBoxModel::Item{text}});
    return row;
}

void CListBox::AddStrings(const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    const CProgramChange change(this);
    if (!m_bSorted) {
        QList<CListBoxModel::Item> items;
        items.reserve(texts.size());
        for (const QString& text : texts)
            items.append(CListBoxModel::Item{text});
        m_pModel->Insert(GetCount(), items);
        return;
    }

    // Sort the new items once, find where each lands among the present ones, and insert
    // every run that lands at one place with one model change, from the end backwards so
    // that the places found stay valid.
    QStringList sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(), ItemLess);
    const auto& present = m_pModel->m_items;
    QList<QPair<int, QList<CListBoxModel::Item>>> runs;
    auto from = present.begin();
    for (const QString& text : sorted) {
        // The new texts are sorted, so each search can start where the last one ended. With b, d
        // present and e, c, a, cc added, the places are 0 for a, 1 for c and cc, 2 for e: three
        // runs, inserted at 2, 1 and 0.
        from = std::upper_bound(from, present.end(), text,
                                [](const QString& t, const CListBoxModel::Item& item) { return ItemLess(t, item.text); });
        const int row = int(from - present.begin());
        if (runs.isEmpty() || runs.last().first != row)
            runs.append(qMakePair(row, QList<CListBoxModel::Item>()));
        runs.last().second.append(CListBoxModel::Item{text});
    }
    for (auto run = runs.crbegin(); run != runs.crend(); ++run)
        m_pModel->Insert(run->first, run->second);
}

// Returns the number of items left, or -1 when the index is out of range.
int CListBox::DeleteString(int index)
{
    if (index < 0 || index >= GetCount())
        return -1;
    const CProgramChange change(this);
    m_pModel->Remove(index, index);
    return GetCount();
}

int CListBox::DeleteSelectedItems()
{
    // The rows are copied before anything is removed, since each removal changes the selection.
    QList<int> rows = GetSelItems();
    std::sort(rows.begin(), rows.end());
    const CProgramChange change(this);
    // Runs of neighbouring rows go in one model change each, the last run first.
    int deleted = 0;
    // With rows 1, 2, 3 and 7 selected, row 7 goes first, then 1 to 3 together, and the result is
    // 4. Working from the end keeps the remaining row numbers valid.
    while (!rows.isEmpty()) {
        int first = rows.takeLast();
        const int last = first;
        while (!rows.isEmpty() && rows.last() == first - 1)
            first = rows.takeLast();
        m_pModel->Remove(first, last);
        deleted += last - first + 1;
    }
    return deleted;
}

int CListBox::GetItemData(int index) const
{
    if (index < 0 || index >= GetCount())
        return 0;
    return m_pModel->m_items[index].data;
}

void CListBox::SetItemData(int index, int data)
{
    if (index >= 0 && index < GetCount())
        m_pModel->m_items[index].data = data;
}

// With several items selected this is the one the selection model lists first, which need not be
// the topmost.
int CListBox::GetCurSel() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// A valid index also moves the caret and scrolls to the item; one out of range clears the
// selection but leaves the caret where it is.
void CListBox::SetCurSel(int index)
{
    const CProgramChange change(this);
    if (index < 0 || index >= GetCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex target = m_pModel->index(index);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

// Replaces any earlier handler; an empty function turns the notification off.
void CListBox::SetSelChangeHandler(std::function<void()> handler)
{
    m_selChangeHandler = std::move(handler);
}

bool CListBox::HasString(const QString& text) const
{
    return m_pModel->m_texts.contains(text);
}

bool CListBox::GetSel(int index) const
{
    // An index out of range yields an invalid model index, which counts as not selected.
    return selectionModel()->isSelected(m_pModel->index(index));
}

// Changes this one item and leaves the caret and the other items' selection alone.
void CListBox::SetSel(int index, bool bSelect)
{
    if (index < 0 || index >= GetCount())
        return;
    const CProgramChange change(this);
    selectionModel()->select(m_pModel->index(index),
                             bSelect ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

bool CListBox::HasSelection() const
{
    return selectionModel()->hasSelection();
}

QList<int> CListBox::GetSelItems() const
{
    QList<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    // The selection model keeps its ranges in no row order, so the rows are sorted for the
    // callers.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CListBox::GetCaretIndex() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// NoUpdate moves the caret without touching the selection, so no CProgramChange is needed. An
// index out of range leaves the list without a caret.
void CListBox::SetCaretIndex(int index, bool bScroll)
{
    const QModelIndex target = index >= 0 && index < GetCount() ? m_pModel->index(index) : QModelIndex();
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    if (bScroll && target.isValid())
        scrollTo(target);
}

int CListBox::GetItemHeight() const
{
    return m_pModel->m_nItemHeight;
}

// From here on the height no longer follows the font, even when the value equals the font's
// height.
void CListBox::SetItemHeight(int height)
{
    m_pModel->m_nItemHeight = height;
    m_pModel->m_bItemHeightSet = true;
    scheduleDelayedItemsLayout();
}

int CListBox::GetHorizontalExtent() const
{
    return m_pModel->m_nExtent;
}

void CListBox::SetHorizontalExtent(int extent)
{
    if (m_pModel->m_nExtent == extent)
        return;
    m_pModel->m_nExtent = extent;
    scheduleDelayedItemsLayout();
}

// Measures only items whose width is unknown, so repeated calls are cheap after small changes. The
// maximum is taken anew each time, so it shrinks once the widest item is removed. An empty list
// gives 0.
int CListBox::MaxItemTextWidth() const
{
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const CListBoxModel::Item& item : m_pModel->m_items) {
        if (item.width < 0)
            item.width = metrics.horizontalAdvance(item.text);
        widest = std::max(widest, item.width);
    }
    return widest;
}

void CListBox::changeEvent(QEvent* event)
{
    // Stored widths belong to the old font and are dropped, to be measured again on demand. The
    // row height is renewed before the base class handles the event, unless SetItemHeight fixed
    // it.
    if (event->type() == QEvent::FontChange) {
        for (const CListBoxModel::Item& item : m_pModel->m_items)
            item.width = -1;
        if (!m_pModel->m_bItemHeightSet)
            m_pModel->m_nItemHeight = fontMetrics().height();
    }
    QListView::changeEvent(event);
}

QItemSelectionModel::SelectionFlags CListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags flags = QListView::selectionCommand(index, event);
    // A list of one selection keeps it whatever the user does, as a Windows list box does
    // (Qt would take it away on Ctrl+click).
    if (selectionMode() == QAbstractItemView::SingleSelection && (flags & QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    return flags;
}
