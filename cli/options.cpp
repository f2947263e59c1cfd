/*
 * Turns the command line into a CRepackOptions and supplies the help text. ParseRepackOptions goes
 * through the arguments once, left to right: Is recognises an option that may carry its value
 * after an equals sign, and TakeValue fetches the value from either form and moves the index
 * along. Sources add up in the order given, while a repeated setting replaces the earlier one. The
 * first error ends the parse with a message, and options then keeps whatever was set before it.
 */
#include "cli/options.h"

namespace {

// "--name=value" or "--name value"; advances `i` past a separate value.
bool TakeValue(const QStringList& args, qsizetype& i, const QString& name, QString& value, QString& error)
{
    const QString& arg = args[i];
    // Splits at the first equals sign after the name, so "--output=a=b.zip" gives "a=b.zip".
    // "--output=" succeeds with an empty value, which the destination test at the end of the parse
    // then rejects.
    if (arg.startsWith(name + u'=')) {
        value = arg.mid(name.size() + 1);
        return true;
    }
    // Only a missing argument is an error. One that looks like an option is taken as the value:
    // "-o -v" makes "-v" the destination.
    if (i + 1 >= args.size()) {
        error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    // Leaves i on the value, and the caller's loop steps past it: for "-o out.zip a.zip", i goes
    // from 0 to 1 here and to 2 in the loop, where a.zip becomes a source.
    value = args[++i];
    return true;
}

bool Is(const QString& arg, const QString& name)
{
    // The equals sign is part of the test, so a longer word such as "--outputs" does not pass for
    // "--output".
    return arg == name || arg.startsWith(name + u'=');
}

} // namespace

bool ParseRepackOptions(const QStringList& args, CRepackOptions& options, QString& error)
{
    bool onlySources = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" is a plain source name here. After "--" everything is a source, even "-x.zip"
        // or a second "--", because onlySources is tested first.
        if (onlySources || !arg.startsWith(u'-') || arg == QStringLiteral("-")) {
            options.sources.append(arg);
        } else if (arg == QStringLiteral("--")) {
            onlySources = true;
        } else if (arg == QStringLiteral("-h") || arg == QStringLiteral("--help")) {
            options.help = true;
        } else if (arg == QStringLiteral("--version")) {
            options.version = true;
        } else if (arg == QStringLiteral("-v") || arg == QStringLiteral("--verbose")) {
            options.verbose = true;
        } else if (arg == QStringLiteral("--progress")) {
            // Shares its field with --quiet, as --yes does with --no below: the last one given
            // wins.
            options.progress = CRepackOptions::Progress::Always;
        } else if (arg == QStringLiteral("-q") || arg == QStringLiteral("--quiet")) {
            options.progress = CRepackOptions::Progress::Never;
        } else if (arg == QStringLiteral("-y") || arg == QStringLiteral("--yes")) {
            options.overwrite = CRepackOptions::Answer::Yes;
        } else if (arg == QStringLiteral("-n") || arg == QStringLiteral("--no")) {
            options.overwrite = CRepackOptions::Answer::No;
        } else if (arg == QStringLiteral("-o") || Is(arg, QStringLiteral("--output"))) {
            // The short form matches only as a whole argument: "-o=out.zip" ends as an unknown
            // option. The name passed on is the spelling the user typed, so that the error message
            // repeats it.
            if (!TakeValue(args, i, arg == QStringLiteral("-o") ? arg : QStringLiteral("--output"), options.destination, error))
                return false;
        } else if (Is(arg, QStringLiteral("--registry"))) {
            if (!TakeValue(args, i, QStringLiteral("--registry"), options.registryFile, error))
                return false;
        } else if (Is(arg, QStringLiteral("--on-conflict"))) {
            QString value;
            if (!TakeValue(args, i, QStringLiteral("--on-conflict"), value, error))
                return false;
            // The comparison is exact, so "Skip" is refused. On refusal onConflict keeps its
            // earlier value.
            if (value == QStringLiteral("overwrite"))
                options.onConflict = CRepackOptions::OnConflict::Overwrite;
            else if (value == QStringLiteral("skip"))
                options.onConflict = CRepackOptions::OnConflict::Skip;
            else if (value == QStringLiteral("ask"))
                options.onConflict = CRepackOptions::OnConflict::Ask;
            else {
                error = QStringLiteral("--on-conflict takes overwrite, skip or ask, not \"%1\"").arg(value);
                return false;
            }
        } else {
            error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        }
    }
    // Help and version need no destination, but this runs only after the whole line has parsed:
    // "--help --bogus" is still a usage error.
    if (!options.help && !options.version && options.destination.isEmpty()) {
        error = QStringLiteral("no destination: give one with -o DEST");
        return false;
    }
    return true;
}

QString RepackUsage()
{
    // main prints this to standard output for --help and to standard error after a parse error.
    // The exit statuses at its end are computed in main (128 + 2 gives the 130 for SIGINT), and
    // the options are matched in ParseRepackOptions, so a change in either place needs one here
    // too.
    return QStringLiteral(
        "Usage: tessora-repack [options] -o DEST SOURCE...\n"
        "\n"
        "Re-packs the SOURCE files into the archive DEST. Every source archive is extracted\n"
        "into a fresh work folder by the archiver library registered for its extension,\n"
        "every other source is copied in, and the folder is compressed into DEST by the\n"
        "library registered for DEST's extension; when that library also extracts every\n"
        "source archive (libtsarc.so), it writes DEST straight from the sources instead,\n"
        "with no work folder. The libraries come from the registry file\n"
        "TessoraLib.ini that the Tessora window uses: beside the program in a portable\n"
        "program folder, else in $XDG_CONFIG_HOME/tessora/ (~/.config/tessora/), first\n"
        "copied there from the installed default. Tessora's own library, libtsarc.so,\n"
        "reads every archive it writes back and compares it with what it was given\n"
        "before the archive takes DEST's name: a difference fails the job and leaves an\n"
        "existing DEST as it was (\"a -n ...\" in the registry's command line turns that\n"
        "check off).\n"
        "\n"
        "Options:\n"
        "  -o, --output DEST           the archive to write\n"
        "      --registry FILE         read the library registry from FILE instead\n"
        "  -y, --yes                   overwrite or add to an existing DEST\n"
        "  -n, --no                    leave an existing DEST alone and stop\n"
        "                              (without either: asked on a terminal, No otherwise)\n"
        "      --on-conflict=overwrite|skip|ask\n"
        "                              what to do when a plain source's name is already\n"
        "                              taken by a source before it (default ask; without a\n"
        "                              terminal, ask stops the job)\n"
        "  -v, --verbose               print the job log: every library command line and\n"
        "                              what the library answered\n"
        "      --progress              show the progress on standard error even when it is\n"
        "                              not a terminal (one line per second)\n"
        "  -q, --quiet                 show no progress (a terminal gets one line that\n"
        "                              shows the step, percent, rate and time left)\n"
        "  -h, --help                  show this help\n"
        "      --version               show the version\n"
        "\n"
        "Messages go to standard error. SIGINT (Ctrl+C), SIGTERM and SIGHUP stop the job:\n"
        "the work folder is removed and no partial DEST is left; a second SIGINT while a\n"
        "library does not return removes the work folder and exits at once.\n"
        "The exit status is 0 only when the job succeeded, 1 when it failed or was\n"
        "stopped by an answer, 128 + the signal's number (130 for SIGINT) when a signal\n"
        "stopped it, 2 on a usage error.\n");
}
