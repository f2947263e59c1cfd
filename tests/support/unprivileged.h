#pragma once

// Runs the enclosed code with the file-access rights of an ordinary user, so that
// permission failures happen also when the tests run as root (the effective user and
// group become 65534 and are restored at the end of the scope). Files made inside the
// scope must live in folders that user may enter.
class CUnprivilegedScope
{
public:
    CUnprivilegedScope();
    ~CUnprivilegedScope();
    CUnprivilegedScope(const CUnprivilegedScope&) = delete;
    CUnprivilegedScope& operator=(const CUnprivilegedScope&) = delete;

private:
    bool m_bSwitched = false;
};
