#pragma once

#include <QApplication>

// The application: runs the main dialog, and the program ends when it closes.
class CTessoraApp : public QApplication
{
public:
    CTessoraApp(int& argc, char** argv);

    // Runs the main dialog modally. Returns false: no message loop follows.
    bool InitInstance();

    // A request to end the program (logout, kill, Ctrl+C in the terminal that started it),
    // the count-th so far; any thread. The main window ends as closing it would, a job
    // stopped first without a question; a second request ends a job that does not stop.
    static void RequestTermination(int count);
};
