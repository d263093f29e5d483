// bench_exec: runs one command and reports its wall-clock time and the peak memory of it and
// every process it waited for - the same figures for our measurements and for the mdbtools
// commands they are compared with.
//
//   bench_exec [--stdout FILE] [--timeout SECONDS] -- COMMAND [ARGS...]
//
// Prints "wall SECONDS maxrss KILOBYTES status N" on its standard output. The command's
// standard output goes to FILE (default /dev/null); its standard error is passed through. Exits
// with the command's status (128 + the signal when it was killed; 124 after the time limit).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr, "bench_exec: %s\nusage: bench_exec [--stdout FILE] [--timeout SECONDS] -- COMMAND [ARGS...]\n",
                 why);
    std::exit(2);
}

pid_t child = -1;
volatile std::sig_atomic_t timedOut = 0;

void onAlarm(int)
{
    timedOut = 1;
    if (child > 0)
        kill(child, SIGKILL);
}

} // namespace

int main(int argc, char *argv[])
{
    const char *out = "/dev/null";
    unsigned timeout = 0;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--stdout" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--timeout" && i + 1 < argc)
            timeout = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else
            usage(("unknown option " + arg).c_str());
    }
    if (i >= argc)
        usage("no command given");

    const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "bench_exec: cannot write %s: %s\n", out, std::strerror(errno));
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    child = fork();
    if (child < 0) {
        std::fprintf(stderr, "bench_exec: fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (child == 0) {
        dup2(fd, STDOUT_FILENO);
        execvp(argv[i], argv + i);
        std::fprintf(stderr, "bench_exec: cannot run %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }
    close(fd);
    if (timeout > 0) {
        std::signal(SIGALRM, onAlarm);
        alarm(timeout);
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "bench_exec: waitpid: %s\n", std::strerror(errno));
            return 2;
        }
    }
    alarm(0);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The largest resident set of the command and of every process it waited for, in kilobytes.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const int code = timedOut ? 124 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("wall %.6f maxrss %ld status %d\n", wall, usage.ru_maxrss, code);
    if (timedOut)
        std::fprintf(stderr, "bench_exec: %s ran longer than %u s and was stopped\n", argv[i], timeout);
    return code;
}
