#pragma once

#include "archivers/libinfo.h"
#include "engine/repackjob.h"
#include "settings/settingdata.h"
#include "ui/common/dialogbase.h"
#include "ui/common/windeferlayout.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class CListBox;
class CProgressDlg;
class CRepackJobThread;
class QAction;
class QComboBox;
class QTimer;

// The main dialog: the source list, the destination box and the commands, and the home of
// the library registry and the job log. It is the repack job's host: Execute runs the job
// on a thread of its own, so the window stays live; the job's questions and messages are
// shown here, on the window's thread, while the job waits for them.
class CTessoraDlg : public CDialogBase, public IRepackHost
{
public:
    CTessoraDlg();
    ~CTessoraDlg() override;

    bool IsInSourceList(const QString& path) const;
    // The files named on the command line, relative to the current folder, join the
    // source list as dropped files do. Call after Create.
    void OpenStartFiles(const QStringList& arguments);
    // The source list refresh runs these four in this order.
    void UpdateListExtent();
    void UpdateFileCount();
    void UpdateExecuteButton();
    void UpdateDeleteButton();
    // The file dialog filter of the extensions of the libraries with `operation`:
    // "label*.a;*.b|全ファイル|*.*||", or the all-files entry alone.
    QString BuildFileFilter(int32_t operation, const QString& label) const;

    // The state file: the destination history is appended to the drop-down list, the
    // window takes the stored rectangle and the result window's rectangle is remembered.
    // False after a failure, which has been shown; nothing of the file is then applied.
    bool LoadState();
    // Rebuilds the state file from the drop-down list, the window's rectangle and the
    // result window's; false after a failure, which has been shown.
    bool SaveState();

    bool IsJobRunning() const;
    // True when the window was closed while a job's library call did not return: the
    // job's thread is still inside the library, so the program must end without waiting
    // for it (the work folder is already removed).
    bool JobAbandoned() const { return m_bJobAbandoned; }
    // The count-th request to end the program. The first closes the window as Close
    // would, without asking: open questions and dialogs are cancelled, and a job is
    // stopped first. A later one, or one while a stopped job's library call does not
    // return, removes the job's work folder and closes at once.
    void OnTerminationRequest(int count);

    // IRepackHost
    QStringList SourcePaths() const override;
    QString DestinationText() const override;
    CLibInfoArray& LibraryRegistry() override { return m_arrLibInfo; }
    void* OwnerWindow() const override;
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision) override;
    QString& JobLog() override { return m_strJobLog; }
    QStringList DestinationHistory() const override;
    void SetDestinationHistory(const QStringList& history, const QString& destinationText) override;

protected:
    QList<CCommandEntry> CommandMap() override;
    bool OnInitDialog() override;
    // The end of the modal run, however it came: the shutdown.
    void done(int result) override;
    bool event(QEvent* event) override;
    // Command 16 opens the About box.
    void OnSysCommand(int nCommand) override;
    // Close, Escape and the close box. During a job: asks whether to stop it and closes
    // when it has ended; asked again while a stopped job's library call does not return,
    // removes the work folder and closes at once.
    void OnCancel() override;
    void OnDropFiles(const QStringList& paths) override;
    // The Delete key in the source list, before the list sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnAdd();
    void OnDelete();
    void OnBrowse();
    void OnExecute();
    void OnResult();
    void OnSettings();
    void OnHelp();
    void OnDestEditUpdate();
    void OnDestSelEndOk();
    // Adds the regular files (or links to them) not yet listed, in order; returns how many.
    int AddSources(const QStringList& paths);
    void RefreshSourceList();
    // Widens the count label for the widest count it shows; returns the narrowest client
    // width, in dialog units, at which it stays clear of the list's label.
    int FitFileCountLabel();
    CLibraryHost LibraryHost();
    void OnJobTimer();
    void OnJobFinished();
    void CloseProgressWindow();
    // The commands and fields that must not change while a job runs.
    void EnableCommands(bool enable);
    // Closes the window, once a running job has stopped and cleaned up.
    void StopJobAndClose();
    // Leaves the job's thread inside its library call: its work folder is removed here,
    // and the window closes for the program to end without waiting for the thread.
    void AbandonJob();

    CListBox* m_SourceList = nullptr;
    QComboBox* m_DestCombo = nullptr;
    QIcon m_hIcon;
    QString m_strCountFormat;
    CWinDeferLayout m_Layout;
    CLibInfoArray m_arrLibInfo;
    QString m_strJobLog;
    CScreenRect m_rcOutput;
    // Set once start-up has read the registry: only then is the state file rewritten at
    // shutdown, so that a start stopped early keeps the stored history and rectangles.
    bool m_bSaveState = false;
    std::unique_ptr<CRepackJobThread> m_pJob;
    std::unique_ptr<CProgressDlg> m_pProgressDlg;
    QTimer* m_pJobTimer = nullptr;
    QList<QPointer<QWidget>> m_disabledControls;
    QList<QPointer<QAction>> m_disabledActions;
    bool m_bCloseAfterJob = false;
    // Set once the running job shows a message: it ends then, without its progress window.
    bool m_bJobEnding = false;
    // The control that had the focus when the job started.
    QPointer<QWidget> m_pFocusBeforeJob;
    bool m_bJobAbandoned = false;
};
