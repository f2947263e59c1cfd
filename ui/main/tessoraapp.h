#pragma once

#include <QApplication>

// The application: runs the main dialog, and the program ends when it closes.
class CTessoraApp : public QApplication
{
public:
    CTessoraApp(int& argc, char** argv);

    // Runs the main dialog modally. Returns false: no message loop follows.
    bool InitInstance();
};
