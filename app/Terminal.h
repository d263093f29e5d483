// What the command line needs of the terminal and of signals: the password read from standard
// input or asked on the controlling terminal without echo, and Ctrl+C noted instead of ending
// the program, so that a command stops where no file is left half-written.
#pragma once

#include <csignal>
#include <optional>
#include <string>

namespace Terminal {

// The first line of standard input without its line end (LF or CR LF); nullopt when input ends
// before any character.
std::optional<std::string> readStdinLine();

enum class Asked {
    Answered,   // answer holds what was typed (possibly empty)
    NoTerminal, // the process has no controlling terminal to ask on
    NoAnswer    // the input ended, or Ctrl+C was pressed, before a line was given
};

// Asks on the controlling terminal (not standard input or output, which stay free for scripts),
// echo off while the answer is typed.
Asked askPassword(const std::string &prompt, std::string &answer);

// Whether standard error is a terminal (for a progress bar drawn in place).
bool stderrIsTerminal();

// While one lives, the first SIGINT or SIGTERM is noted (interruptSignal()) instead of ending the
// program; a second one ends it at once.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

private:
    struct sigaction savedInt_ {};
    struct sigaction savedTerm_ {};
};

// The signal noted since the scope began, or 0.
int interruptSignal();

} // namespace Terminal
