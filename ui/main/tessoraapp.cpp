#include "ui/main/tessoraapp.h"

#include "ui/main/tessoradlg.h"

CTessoraApp::CTessoraApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // The caption of the windows' taskbar entries; message boxes name it themselves.
    setApplicationName(QStringLiteral("Tessora"));
}

bool CTessoraApp::InitInstance()
{
    CTessoraDlg dialog;
    dialog.DoModal();
    return false;
}
