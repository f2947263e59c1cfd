#pragma once

#include <sys/types.h>

#include <string>

namespace tsarc {

// The new archive while it is written: a temporary file in the destination's folder that
// takes the destination's place only on Commit. Destroying it uncommitted removes the
// temporary file, so an existing destination is never touched by a failure.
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
    // replaces an existing file, and renames it over the destination. Returns an errno
    // value, 0 on success; on failure the temporary file is removed.
    int Commit();

private:
    void Discard();

    std::string m_strDestination;
    std::string m_strTemp;
    int m_fd = -1;
    dev_t m_nDevice = 0;
    ino_t m_nInode = 0;
    bool m_bReplaces = false;
};

} // namespace tsarc
