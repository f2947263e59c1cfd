#pragma once

#include <QListView>
#include <QString>
#include <QStringList>

#include <functional>

class CListBoxModel;

// A list box with the operations of a Windows list box. A sorted list keeps its items in
// ascending order without regard to case; beside the items it keeps an index of their
// texts and their measured widths, so that adding thousands of items, duplicate tests and
// extent updates stay fast.
class CListBox : public QListView
{
public:
    CListBox(bool bSorted, bool bMultipleSelection, QWidget* parent = nullptr);
    ~CListBox() override;

    int GetCount() const;
    QString GetText(int index) const;
    QStringList GetTexts() const;

    // Adds one item (at its sorted place in a sorted list) and returns its position. Its
    // data value is 0.
    int AddString(const QString& text);
    // Adds several items as AddString one after the other would, in one pass.
    void AddStrings(const QStringList& texts);
    // Returns the number of items left, or -1 for an index out of range.
    int DeleteString(int index);
    // Deletes every selected item, from the last to the first; returns how many went.
    int DeleteSelectedItems();

    // A number the program keeps with an item; 0 for an index out of range.
    int GetItemData(int index) const;
    void SetItemData(int index, int data);

    // The selected item of a list with one selection; -1 for none.
    int GetCurSel() const;
    // Selects only that item and makes it the caret item, scrolled into view; -1 takes the
    // selection away.
    void SetCurSel(int index);

    // Called after the user changed the selection; never for changes the program makes.
    void SetSelChangeHandler(std::function<void()> handler);

    // True when an item equals the text exactly.
    bool HasString(const QString& text) const;

    bool GetSel(int index) const;
    void SetSel(int index, bool bSelect);
    bool HasSelection() const;
    QList<int> GetSelItems() const;

    // The caret (focus) item; -1 for none.
    int GetCaretIndex() const;
    void SetCaretIndex(int index, bool bScroll);

    int GetItemHeight() const;
    void SetItemHeight(int height);

    // The width in pixels the items can scroll across.
    int GetHorizontalExtent() const;
    void SetHorizontalExtent(int extent);

    // Width in pixels of the widest item's text in the list's font; 0 for an empty list.
    int MaxItemTextWidth() const;

protected:
    void changeEvent(QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;

private:
    class CProgramChange;

    CListBoxModel* m_pModel;
    bool m_bSorted;
    int m_nProgramChanges = 0; // > 0 while the program changes items or the selection
    std::function<void()> m_selChangeHandler;
};
