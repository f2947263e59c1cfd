#pragma once

#include <sys/types.h>

#include <string>

namespace tsarc {

// The new archive while it is written: an unnamed file in the destination's folder that
// gets the destination's name only on Commit. A new destination is linked directly; an
// existing one is replaced by a rename from a hidden temporary name (".tsarc-XXXXXX"),
// and where the file system has no unnamed files (O_TMPFILE) the file has that name from
// the start, which destroying the object uncommitted removes. Either way an existing
// destination is never touched by a failure. The file is locked while it has a temporary
// name, so that one left by a run that was killed can be told from a running one's: each
// Create removes such leftovers of this user from the destination's folder.
class CDestinationFile
{
public:
    CDestinationFile() = default;
    ~CDestinationFile();
    CDestinationFile(const CDestinationFile&) = delete;
    CDestinationFile& operator=(const CDestinationFile&) = delete;

    // Returns an errno value, 0 on success.
    int Create(const std::string& destination);
    int Fd() const { return m_fd; }
    dev_t Device() const { return m_nDevice; }
    ino_t Inode() const { return m_nInode; }

    // Gives the file the mode a newly created file gets, makes it durable when it
    // replaces an existing file, and puts it in the destination's place. Returns an errno
    // value, 0 on success; on failure the temporary file is removed.
    int Commit();

private:
    void Discard();
    // Gives the unnamed file a free temporary name, m_strTemp.
    int LinkUnnamed();

    std::string m_strDestination;
    std::string m_strTemp;  // the temporary name, once the file has one
    bool m_bUnnamed = false;
    int m_fd = -1;
    dev_t m_nDevice = 0;
    ino_t m_nInode = 0;
    bool m_bReplaces = false;
};

} // namespace tsarc
