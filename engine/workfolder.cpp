/*
 * Creates and removes the folder a job works in, and checks a replacement name typed for a file in
 * it.
 */
#include "engine/workfolder.h"

#include "platform/files.h"
#include "platform/foldertree.h"
#include "platform/paths.h"
#include "resources/stringtable.h"

#include <cerrno>
#include <ctime>
#include <random>

int CreateWorkFolder(QString& path)
{
    QString temp;
    if (const int code = platform::TempFolder(temp))
        return code;
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    std::uniform_int_distribution<int> number(0, 32767);
    // A temporary folder that holds every number would make an endless search.
    for (int attempt = 0; attempt < 1000000; ++attempt) {
        // The closing slash lets callers append a file name directly.
        const QString candidate = temp + QString::number(number(generator)) + u'/';
        if (platform::PathExists(candidate))
            continue;
        const int code = platform::CreateFolder(candidate);
        // Another process may take the name between the test and the creation.
        if (code == EEXIST)
            continue;
        // The path is set only on success, and an error other than EEXIST ends the search at once.
        if (code == 0)
            path = candidate;
        return code;
    }
    return EEXIST;
}

int RemoveFolderTree(const QString& path)
{
    return platform::RemoveTree(path);
}

QString NewFileNameRefusal(const QString& workFolder, const QString& newName)
{
    // Tested before the path is joined, since a name such as "../a" would make the next check look
    // outside the work folder.
    if (!platform::IsFileName(newName))
        return FormatResString(IDS_NOT_A_FILE_NAME, {newName});
    if (platform::PathExists(workFolder + newName))
        return newName + QStringLiteral(" はすでに存在しています。");
    return QString();
}
