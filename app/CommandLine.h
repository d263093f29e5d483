// The command line: the commands that run without a window (listing tables, searching,
// exporting), with one way to open the database and ask for its password, one set of exit
// codes and one way to report an error, whichever command runs.
#pragma once

namespace CommandLine {

// The exit codes of every command, listed by --help and in the man page.
enum ExitCode {
    ExitSuccess = 0,
    ExitNothingFound = 1, // --search found nothing; an export found no table to write
    ExitUsage = 2,        // the arguments ask for nothing that can be done
    ExitCannotOpen = 3,   // the file cannot be opened or is not an Access database
    ExitPassword = 4,     // the file has a password: none was given, or a wrong one
    ExitCannotRead = 5,   // the database is damaged or a table cannot be read
    ExitCannotWrite = 6,  // an output file or folder cannot be written
    ExitKeptFiles = 7,    // --export-csv kept existing files and nothing else failed
    ExitInterrupted = 130 // Ctrl+C (128 + the signal: a TERM gives 143)
};

// Runs the command the arguments ask for and returns its exit code, or -1 when they ask for the
// GUI (no arguments, or only a file to open). Needs no display.
int run(int argc, char *argv[]);

} // namespace CommandLine
