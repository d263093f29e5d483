/*
 * Starts the built program as a child process and collects its exit code and output. runLumetra()
 * passes input and output through files in the scratch directory and reads them after the child
 * has ended. runLumetraOnTerminal() has to read and type while the child runs, so it loops over a
 * pseudo-terminal until that closes or the time is up. In both, 127 means the program could not be
 * started.
 */
#include "tests/support/ProgramRun.h"

#include "tests/support/TestPaths.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testprogram {

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

ProgramRun runLumetra(const std::vector<std::string> &args, const std::string &input)
{
    const std::string program = testpaths::buildDir() + "/lumetra";
    const std::string dir = testpaths::scratchDir();
    const std::string inPath = dir + "/run-in", outPath = dir + "/run-out", errPath = dir + "/run-err";
    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before the fork. The file names are fixed, so a later run in the same directory
    // overwrites them.
    std::ofstream(inPath, std::ios::binary) << input;
    std::vector<char *> argv {const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // execv() needs a null pointer after the last argument. The others point into program and
    // args, which stay alive through the call.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(open(inPath.c_str(), O_RDONLY), 0);
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(program.c_str(), argv.data());
        // _exit() leaves out the exit handlers and stream buffers the child inherited from the
        // test process; exit() would run and flush them a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun r;
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

TerminalRun runLumetraOnTerminal(const std::vector<std::string> &args, const std::vector<std::string> &answers,
                                 std::chrono::seconds limit)
{
    const std::string program = testpaths::buildDir() + "/lumetra";
    std::vector<char *> argv {const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    // forkpty: a new session whose controlling terminal is the new pseudo-terminal.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    TerminalRun r;
    if (pid < 0)
        return r;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t answered = 0;
    std::size_t seen = 0; // of out, searched for prompts
    for (;;) {
        pollfd p {master, POLLIN, 0};
        // Waits at most 50 ms, so the deadline below is checked even while the program is silent.
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // EIO: the program and everything it started have closed the terminal
            r.out.append(buffer, std::size_t(n));
        }
        for (std::size_t at; (at = r.out.find("Password for", seen)) != std::string::npos;) {
            // Moves only past a prompt that was found. If one read ends in "Pass" and the next
            // brings "word for", the whole text is still searched and the prompt counts once.
            seen = at + 1;
            ++r.prompts;
            // With the answers used up, further prompts are counted but nothing is typed; a
            // program that keeps waiting runs into the limit.
            if (answered < answers.size()) {
                const std::string typed = answers[answered++] + "\n";
                if (write(master, typed.data(), typed.size()) != ssize_t(typed.size()))
                    break;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    // Also needed after the kill: it collects the ended child and gives the status from which code
    // stays -1.
    waitpid(pid, &status, 0);
    close(master);
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace testprogram
