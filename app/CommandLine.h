// The command line: options that run without a window (listing tables, searching, exporting).
#pragma once

namespace CommandLine {

// Runs the command the arguments ask for and returns its exit code, or -1 when they ask for the
// GUI (no arguments, or only a file to open). Needs no display.
int run(int argc, char *argv[]);

} // namespace CommandLine
