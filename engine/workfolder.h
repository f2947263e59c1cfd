#pragma once

#include "engine/repackjob.h"
#include "platform/lockfile.h"

#include <QString>

// A job's work folder: a fresh folder under the temporary folder, named by a random number
// from 0 to 32767 and ending with "/". Beside it stands its marker, ".tessora-work-" and
// the number, which the job holds locked for its whole life and which names the folder's
// identity: a marker whose lock is free was left by a job that was killed, and every
// job, whether it makes a work folder or not, starts by removing such jobs' folders
// (RemoveLeftWorkFolders). The marker stays out of the folder, which is compressed whole.
class CWorkFolder
{
public:
    // Makes the folder and its marker. Returns an errno value, 0 on success.
    int Create();
    // The folder's path, ending with "/"; empty before Create succeeded.
    const QString& Path() const { return m_strPath; }
    // RemoveFolderTree on the folder; the lock ends either way. A folder that stays keeps
    // its marker, so that a later job tries again.
    int Remove();

private:
    QString m_strPath;
    platform::CLockFile m_marker;
};

// Removes, under `tempFolder` (ending with "/"), the work folders of jobs that ended
// without removing them. Only a folder whose marker is a file of this user that no live
// job holds, and that is still the very folder the marker names, goes; then the marker.
// Anything else, whoever made it, stays as it is.
void RemoveLeftWorkFolders(const QString& tempFolder);

// Removes a work folder (path ending with "/") and everything in it, never following
// links, and then its marker. Returns an errno value, 0 on success; on failure the rest
// of the tree stays, and the marker with it. Also for a host that has to end while its
// job's library call does not return: the job holds the marker, so nobody else touches it.
int RemoveFolderTree(const QString& path);

// The names taken in a work folder: what stands there.
NameTaken TakenIn(const QString& workFolder);

// Why a new name typed for a plain source whose name is taken cannot be used: it is no
// file name (it holds "/", or is "." or ".."), or it is taken too. Empty when the name can
// be used; otherwise a host's conflict question shows the text and asks again.
QString NewFileNameRefusal(const NameTaken& taken, const QString& newName);
