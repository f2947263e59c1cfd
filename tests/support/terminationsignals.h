#pragma once

#include <signal.h>

// For a child process's modifier: SIGINT, SIGTERM and SIGHUP as a terminal gives them.
// A test run under nohup, or as a script's background job, passes those signals on
// ignored, and a program keeps a signal it was started to ignore ignored; a test that
// sends one would wait for an end that never comes.
inline void DefaultTerminationSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::signal(signal, SIG_DFL);
}
