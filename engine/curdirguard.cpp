/*
 * Enters a folder and returns from it at most once: m_bChanged is true only between a successful
 * switch and the restoring one.
 */
#include "engine/curdirguard.h"

#include "platform/paths.h"

CCurrentDirectoryGuard::CCurrentDirectoryGuard(const QString& folder)
{
    if (platform::CurrentDirectory(m_strSaved) == 0)
        m_bChanged = platform::SetCurrentDirectory(folder) == 0;
}

CCurrentDirectoryGuard::~CCurrentDirectoryGuard()
{
    Restore();
}

void CCurrentDirectoryGuard::Restore()
{
    if (m_bChanged) {
        platform::SetCurrentDirectory(m_strSaved);
        m_bChanged = false;
    }
}
