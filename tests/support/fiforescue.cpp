/*
 * A thread polls in 20 ms steps and, once the grace time is over, tries the FIFO at each step
 * until the destructor stops it.
 */
#include "tests/support/fiforescue.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

CFifoRescue::CFifoRescue(const QString& fifo, int graceMs)
{
    m_thread = std::thread([this, name = QFile::encodeName(fifo), graceMs] {
        const auto start = std::chrono::steady_clock::now();
        while (!m_bStop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(graceMs))
                continue;
            // Opening for writing without waiting succeeds only while someone reads.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_bRescued = true;
                ::close(fd);
            }
        }
    });
}

CFifoRescue::~CFifoRescue()
{
    // Set before the join, since the loop ends only on this flag; the join then waits out roughly
    // one sleep.
    m_bStop = true;
    m_thread.join();
}
