// The built program run as a subprocess, the way a script or a user at a terminal runs it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testprogram {

// How the program ended and what it wrote. Its output goes to files, so that neither pipe can
// fill up.
struct ProgramRun {
    bool exited = false; // by exit(), not by a signal
    int code = -1;       // -1 when it did not exit by itself
    std::string out, err;
};

// Runs the program with args and the given standard input, in a session of its own without a
// controlling terminal: it can never stop to ask on the terminal of whoever runs the tests.
ProgramRun runLumetra(const std::vector<std::string> &args, const std::string &input = {});

// Runs the program on a terminal of its own (a pseudo-terminal as its controlling terminal,
// standard input, output and error), as a user runs it. Each time it shows a password prompt,
// the next of answers is typed with Enter; what it writes to the terminal is out (err stays
// empty), and prompts counts the prompts. A run still going after limit is killed (code -1).
struct TerminalRun : ProgramRun {
    int prompts = 0;
};
TerminalRun runLumetraOnTerminal(const std::vector<std::string> &args, const std::vector<std::string> &answers = {},
                                 std::chrono::seconds limit = std::chrono::seconds(60));

} // namespace testprogram
