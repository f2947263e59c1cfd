/*
 * Runs Qt's own file dialog from Windows-style flags and filters. GetOpenFileNames puts a proxy
 * over the dialog's file model, so that sizes and dates are worded in the program's locale, then
 * widens the columns to suit and translates the options before the modal run. Both adjustments
 * reach into the widget dialog and have no hold on a native one.
 */
#include "ui/common/filedialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QSplitter>
#include <QTreeView>

namespace {

// The file dialog's list as Qt makes it, with sizes and dates written in the program's
// language: Qt writes them in the system locale's, which a Japanese program cannot follow.
class CLocalizedFileModel : public QIdentityProxyModel
{
public:
    explicit CLocalizedFileModel(QObject* parent) : QIdentityProxyModel(parent) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Names, types and all roles other than the display text pass through unchanged, as does
        // everything while the source is not a file system model.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != SIZE_COLUMN && index.column() != DATE_COLUMN))
            return QIdentityProxyModel::data(index, role);
        // The file model understands only its own indexes, not the proxy's.
        const QModelIndex source = mapToSource(index);
        // This is the locale set with QLocale::setDefault, or the system's if none was set.
        const QLocale locale;
        if (index.column() == DATE_COLUMN)
            return locale.toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : locale.formattedDataSize(files->size(source));
    }

    // Column numbers of QFileSystemModel, which the identity proxy keeps.
    static constexpr int SIZE_COLUMN = 1;
    static constexpr int TYPE_COLUMN = 2;
    static constexpr int DATE_COLUMN = 3;
};

// Qt's first widths of the list's columns and of the side bar cut Japanese type names,
// dates and "コンピューター" short: each gets the width of a long text of its kind.
void WidenColumns(QFileDialog& dialog)
{
    // These object names belong to the inside of Qt's dialog, not to its public interface, so a
    // part that is not found is left at its width.
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    auto* sidebar = dialog.findChild<QWidget*>(QStringLiteral("sidebar"));
    if (splitter && sidebar && splitter->count() == 2) {
        const QFontMetrics metrics(sidebar->font());
        const int needed = metrics.horizontalAdvance(QStringLiteral("コンピューター")) + 3 * metrics.height();
        const QList<int> sizes = splitter->sizes();
        // The side bar grows at the list's expense: with 150 needed, widths of 90 and 400 become
        // 150 and 340.
        if (sizes.value(0) < needed)
            splitter->setSizes({needed, sizes.value(0) + sizes.value(1) - needed});
    }
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return;
    const QFontMetrics metrics(view->font());
    const int padding = metrics.horizontalAdvance(QStringLiteral("MM"));
    const QLocale locale;
    // Month, day, hour and minute all have two digits, so the text is full length even where
    // leading zeros are dropped.
    const QDateTime longDate(QDate(2000, 12, 28), QTime(23, 59));
    // This is 1023 KiB, just short of the step to MiB, so the number has four digits before the
    // decimal point.
    view->header()->resizeSection(CLocalizedFileModel::SIZE_COLUMN,
                                  metrics.horizontalAdvance(locale.formattedDataSize(1023 * 1024)) + padding);
    view->header()->resizeSection(CLocalizedFileModel::TYPE_COLUMN,
                                  metrics.horizontalAdvance(QStringLiteral("平文テキストドキュメント")) + padding);
    view->header()->resizeSection(CLocalizedFileModel::DATE_COLUMN,
                                  metrics.horizontalAdvance(locale.toString(longDate, QLocale::ShortFormat)) + padding);
}

} // namespace

// "Text|*.txt;*.log|All|*.*||" gives "Text (*.txt *.log)" and "All (*)". The first empty label
// ends the list, a last label without patterns is dropped, and an empty filter gives no entries.
QStringList ToNameFilters(const QString& filter)
{
    QStringList filters;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        filters.append(parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

QStringList GetOpenFileNames(QWidget* owner, const QString& filter, const QString& initialName, uint32_t flags,
                             const QString& defaultExtension)
{
    QFileDialog dialog(owner);
    // Has to come first: the model and the child widgets used next exist only in the widget
    // dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new CLocalizedFileModel(&dialog));
    WidenColumns(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // OFN_ALLOWMULTISELECT counts only together with OFN_FILEMUSTEXIST; without the latter, one
    // name is accepted, whether or not the file exists.
    if (flags & OFN_FILEMUSTEXIST)
        dialog.setFileMode((flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(ToNameFilters(filter));
    dialog.setDefaultSuffix(defaultExtension);
    if (!initialName.isEmpty()) {
        const QFileInfo initial(initialName);
        // If the folder is gone, the dialog keeps its own directory but still offers the file
        // name.
        if (initial.absoluteDir().exists())
            dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
