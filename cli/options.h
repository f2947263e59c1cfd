#pragma once

#include <QString>
#include <QStringList>

// What the batch command was asked to do.
struct CRepackOptions
{
    enum class Answer { Ask, Yes, No };
    enum class OnConflict { Ask, Overwrite, Skip };

    QString destination;
    QStringList sources;
    QString registryFile;        // empty: the program folder's registry
    Answer overwrite = Answer::Ask;
    OnConflict onConflict = OnConflict::Ask;
    bool verbose = false;
    enum class Progress { Auto, Always, Never } progress = Progress::Auto; // Auto: on a terminal
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. False with `error` set on a usage error.
bool ParseRepackOptions(const QStringList& arguments, CRepackOptions& options, QString& error);

QString RepackUsage();
