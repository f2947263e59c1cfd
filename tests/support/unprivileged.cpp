/*
 * Drops root's effective rights and takes them back; for other users both ends do nothing.
 */
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
}

CUnprivilegedScope::CUnprivilegedScope()
{
    if (::geteuid() != 0)
        return;
    // The group goes first: without root's user id setegid would fail.
    EXPECT_EQ(::setegid(kNobody), 0);
    EXPECT_EQ(::seteuid(kNobody), 0);
    m_bSwitched = true;
}

CUnprivilegedScope::~CUnprivilegedScope()
{
    if (!m_bSwitched)
        return;
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
}
