#pragma once

#include <QString>

// Makes a folder the current directory for its lifetime and restores the previous one
// afterwards. When either step fails, the current directory stays as it was and nothing
// is restored.
class CCurrentDirectoryGuard
{
public:
    explicit CCurrentDirectoryGuard(const QString& folder);
    ~CCurrentDirectoryGuard();
    CCurrentDirectoryGuard(const CCurrentDirectoryGuard&) = delete;
    CCurrentDirectoryGuard& operator=(const CCurrentDirectoryGuard&) = delete;

    // Restores now; later calls and the destructor do nothing more.
    void Restore();

private:
    QString m_strSaved;
    bool m_bChanged = false;
};
