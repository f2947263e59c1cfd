#include "engine/workfolder.h"

#include "platform/files.h"
#include "platform/foldertree.h"
#include "platform/paths.h"
#include "resources/stringtable.h"

#include <QRegularExpression>

#include <cerrno>
#include <ctime>
#include <random>

namespace {

const QString kMarkerPrefix = QStringLiteral(".tessora-work-");
// The marker's first word; the folder's identity follows.
const QByteArray kMarkerText = QByteArrayLiteral("tessora work folder ");

// The marker beside a folder path ending with "/".
QString MarkerOf(const QString& folder)
{
    const QString path = folder.chopped(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.left(slash + 1) + kMarkerPrefix + path.mid(slash + 1);
}

// Removes one marker's folder and then the marker, when its job is gone.
void RemoveLeftWorkFolder(const QString& tempFolder, const QString& number)
{
    platform::CLockFile marker;
    if (marker.TakeOver(tempFolder + kMarkerPrefix + number) != 0)
        return;
    QByteArray content;
    if (marker.Read(content, 256) != 0)
        return;
    // An empty marker: its job was killed before it made the folder, or before it could
    // name it; a folder at the number may then be anybody's.
    if (!content.isEmpty()) {
        if (!content.startsWith(kMarkerText) || !content.endsWith('\n'))
            return;
        const QByteArray named = content.mid(kMarkerText.size()).chopped(1);
        const QString folder = tempFolder + number + u'/';
        QByteArray identity;
        if (platform::OwnFolderIdentity(folder, identity) == 0 && identity == named
            && platform::RemoveTree(folder) != 0)
            return;
    }
    marker.Remove();
}

} // namespace

void RemoveLeftWorkFolders(const QString& tempFolder)
{
    static const QRegularExpression number(QStringLiteral("^(0|[1-9][0-9]{0,4})$"));
    QStringList names;
    if (platform::ListFolder(tempFolder, names) != 0)
        return;
    for (const QString& name : names) {
        if (name.startsWith(kMarkerPrefix) && number.match(name.mid(kMarkerPrefix.size())).hasMatch())
            RemoveLeftWorkFolder(tempFolder, name.mid(kMarkerPrefix.size()));
    }
}

int CWorkFolder::Create()
{
    QString temp;
    if (const int code = platform::TempFolder(temp))
        return code;
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    std::uniform_int_distribution<int> number(0, 32767);
    // A temporary folder that holds every number would make an endless search.
    for (int attempt = 0; attempt < 1000000; ++attempt) {
        const QString candidate = temp + QString::number(number(generator)) + u'/';
        const QString marker = MarkerOf(candidate);
        if (platform::PathExists(candidate) || platform::PathExists(marker))
            continue;
        // Another process may take either name between the test and the creation.
        int code = m_marker.Create(marker);
        if (code == EEXIST)
            continue;
        if (code)
            return code;
        code = platform::CreateFolder(candidate);
        if (code) {
            m_marker.Remove();
            if (code == EEXIST)
                continue;
            return code;
        }
        QByteArray identity;
        if (!(code = platform::OwnFolderIdentity(candidate, identity)))
            code = m_marker.Write(kMarkerText + identity + '\n');
        if (code) {
            platform::RemoveEmptyFolder(candidate);
            m_marker.Remove();
            return code;
        }
        m_strPath = candidate;
        return 0;
    }
    return EEXIST;
}

int CWorkFolder::Remove()
{
    const int code = RemoveFolderTree(m_strPath);
    m_marker.Release();
    return code;
}

int RemoveFolderTree(const QString& path)
{
    if (const int code = platform::RemoveTree(path))
        return code;
    platform::DeleteFile(MarkerOf(path));
    return 0;
}

NameTaken TakenIn(const QString& workFolder)
{
    return [workFolder](const QString& name) { return platform::PathExists(workFolder + name); };
}

QString NewFileNameRefusal(const NameTaken& taken, const QString& newName)
{
    if (!platform::IsFileName(newName))
        return FormatResString(IDS_NOT_A_FILE_NAME, {newName});
    if (taken(newName))
        return newName + QStringLiteral(" はすでに存在しています。");
    return QString();
}
