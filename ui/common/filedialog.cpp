/*
 * Runs Qt's own file-open dialog from Windows-style arguments: the filter string is translated
 * first, then the flags choose how many files may be picked and whether they must exist.
 */
#include "ui/common/filedialog.h"

#include <QFileDialog>
#include <QFileInfo>

QStringList ToNameFilters(const QString& filter)
{
    QStringList filters;
    const QStringList parts = filter.split(u'|');
    // Labels and patterns come in pairs, and an empty label ends the list:
    // "Text|*.txt;*.md|All|*.*||" gives "Text (*.txt *.md)" and "All (*)".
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
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // OFN_ALLOWMULTISELECT counts only together with OFN_FILEMUSTEXIST; AnyFile takes a single
    // name.
    if (flags & OFN_FILEMUSTEXIST)
        dialog.setFileMode((flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(ToNameFilters(filter));
    dialog.setDefaultSuffix(defaultExtension);
    if (!initialName.isEmpty()) {
        const QFileInfo initial(initialName);
        // When the folder is missing the dialog keeps its starting folder, but the file name is
        // still filled in.
        if (initial.absoluteDir().exists())
            dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
