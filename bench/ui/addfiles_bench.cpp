// Times the main dialog taking many files at once: drops of 20,000 files into an empty
// list, 20,000 more between them, and 20,000 that are all listed already. Each time
// covers the whole drop handler (attribute checks, duplicate tests, sorted insertion,
// count, extent and buttons) and the repaint that shows the result.

#include "platform/paths.h"
#include "ui/common/listbox.h"
#include "ui/main/tessoradlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDropEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int FILE_COUNT = 20000;

// Creates the files on disk, because the drop handler checks their attributes. The number is
// padded to five digits, as in a-00007.zip, and a file that cannot be created ends the program.
QStringList MakeFiles(const QString& folder, const QString& stem)
{
    QStringList paths;
    paths.reserve(FILE_COUNT);
    for (int i = 0; i < FILE_COUNT; ++i) {
        const QString path = QStringLiteral("%1/%2-%3.zip").arg(folder, stem).arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
        paths.append(path);
    }
    // A drop delivers files in no particular order.
    std::shuffle(paths.begin(), paths.end(), *QRandomGenerator::global());
    return paths;
}

// Returns the milliseconds for one drop. The URLs and both events are built before the clock
// starts, so only their handling is measured. The events keep a pointer to the mime data, which
// therefore has to live until both have been sent.
double TimeDrop(CTessoraDlg& dialog, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);

    QElapsedTimer clock;
    clock.start();
    // sendEvent returns only after the handler has run. The enter event goes first, as in a real
    // drag, where a widget has to accept it before it is given the drop.
    QApplication::sendEvent(&dialog, &enter);
    QApplication::sendEvent(&dialog, &drop);
    dialog.repaint();
    // Work that the handler only queued is still part of the cost, so it runs before the clock is
    // read.
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication chooses its platform plugin when it is constructed, so this has to come first.
    // A value set by the user is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QTemporaryDir program;
    platform::SetProgramFolderForTesting(program.path() + u'/');

    const QStringList first = MakeFiles(folder.path(), QStringLiteral("a"));
    // Gives names such as A--00007.zip, which differ from a-00007.zip even when case is ignored,
    // so none of them counts as a duplicate of the first set.
    const QStringList between = MakeFiles(folder.path(), QStringLiteral("A-"));

    CTessoraDlg dialog;
    dialog.Create();
    dialog.show();
    QApplication::processEvents();
    auto* list = dialog.GetDlgItemAs<CListBox>(1000);

    const double empty = TimeDrop(dialog, first);
    // Read between the drops, since the next one changes the count and the exit status needs both
    // values.
    const int afterFirst = list->GetCount();
    const double interleaved = TimeDrop(dialog, between);
    const int afterSecond = list->GetCount();
    const double duplicates = TimeDrop(dialog, first);

    std::printf("drop of %d files into an empty list:        %8.1f ms (%d listed)\n", FILE_COUNT, empty, afterFirst);
    std::printf("drop of %d more between the listed ones:    %8.1f ms (%d listed)\n", FILE_COUNT, interleaved,
                afterSecond);
    std::printf("drop of %d files that are all listed:       %8.1f ms (%d listed)\n", FILE_COUNT, duplicates,
                list->GetCount());
    platform::SetProgramFolderForTesting(QString());
    // Success means 20,000 entries after the first drop and 40,000 after the second. The times do
    // not affect the status.
    return afterFirst == FILE_COUNT && afterSecond == 2 * FILE_COUNT ? 0 : 1;
}
