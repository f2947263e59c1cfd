#include "cli/consolehost.h"

#include "platform/files.h"
#include "platform/terminal.h"

#include <cstdio>

namespace {

// Message texts carry Windows line ends; a terminal wants plain ones.
QString ForTerminal(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

CConsoleRepackHost::CConsoleRepackHost(const CRepackOptions& options, CLibInfoArray& registry)
    : m_options(options)
    , m_registry(registry)
    , m_err(stderr)
{
}

void CConsoleRepackHost::ShowMessage(const QString& text)
{
    m_err << ForTerminal(text) << Qt::endl;
}

bool CConsoleRepackHost::Ask(const QString& question, QString& answer)
{
    if (!platform::CanAskOnTerminal())
        return false;
    m_err << ForTerminal(question) << u' ' << Qt::flush;
    return platform::ReadTerminalLine(answer);
}

bool CConsoleRepackHost::AskYesNo(const QString& text)
{
    switch (m_options.overwrite) {
    case CRepackOptions::Answer::Yes:
        return true;
    case CRepackOptions::Answer::No:
        ShowMessage(text + QStringLiteral(" -> No"));
        return false;
    case CRepackOptions::Answer::Ask:
        break;
    }
    QString answer;
    for (;;) {
        if (!Ask(text + QStringLiteral(" [y/n]"), answer)) {
            ShowMessage(text + QStringLiteral(" -> No"));
            return false;
        }
        answer = answer.trimmed().toLower();
        if (answer == QStringLiteral("y") || answer == QStringLiteral("yes"))
            return true;
        if (answer == QStringLiteral("n") || answer == QStringLiteral("no"))
            return false;
    }
}

bool CConsoleRepackHost::AskFileNameConflict(const QString& workFolder, QString& fileName, int& decision)
{
    switch (m_options.onConflict) {
    case CRepackOptions::OnConflict::Overwrite:
        decision = CONFLICT_OVERWRITE;
        return true;
    case CRepackOptions::OnConflict::Skip:
        decision = CONFLICT_SKIP;
        return true;
    case CRepackOptions::OnConflict::Ask:
        break;
    }
    const QString clash = QStringLiteral("%1 はすでに存在しています。").arg(fileName);
    QString answer;
    for (;;) {
        if (!Ask(clash + QStringLiteral(" [o]verwrite, [s]kip, [r]ename, [c]ancel?"), answer)) {
            ShowMessage(clash + QStringLiteral(" -> cancel (use --on-conflict=overwrite or skip)"));
            return false;
        }
        answer = answer.trimmed().toLower();
        if (answer == QStringLiteral("o")) {
            decision = CONFLICT_OVERWRITE;
            return true;
        }
        if (answer == QStringLiteral("s")) {
            decision = CONFLICT_SKIP;
            return true;
        }
        if (answer == QStringLiteral("c"))
            return false;
        if (answer != QStringLiteral("r"))
            continue;
        QString newName;
        if (!Ask(QStringLiteral("new name:"), newName))
            return false;
        if (newName.isEmpty())
            continue;
        if (platform::PathExists(workFolder + newName)) {
            ShowMessage(newName + QStringLiteral(" はすでに存在しています。"));
            continue;
        }
        decision = CONFLICT_RENAME;
        fileName = newName;
        return true;
    }
}
