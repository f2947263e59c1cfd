#pragma once

#include <QString>

#include <atomic>
#include <thread>

// Keeps a FIFO from holding a reader for ever, so that a test of code that must not open
// it fails instead of hanging: after `graceMs` a thread opens the FIFO for writing and
// closes it, again and again until this is destroyed, which lets a waiting open return
// and its reads end. Rescued() tells whether it ever had to.
class CFifoRescue
{
public:
    explicit CFifoRescue(const QString& fifo, int graceMs = 3000);
    ~CFifoRescue();
    CFifoRescue(const CFifoRescue&) = delete;
    CFifoRescue& operator=(const CFifoRescue&) = delete;

    bool Rescued() const { return m_bRescued.load(); }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRescued{false};
    std::thread m_thread;
};
