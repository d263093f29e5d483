#include "app/Terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace Terminal {

namespace {

volatile std::sig_atomic_t noted = 0;

extern "C" void onInterrupt(int signal)
{
    noted = signal;
}

// A line without its line end; nullopt at the end of input before any character. A signal
// ends the reading too (no SA_RESTART), so that Ctrl+C is not held up by a waiting read.
std::optional<std::string> readLine(FILE *in)
{
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line += char(c);
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Restores the terminal's echo however the reading ends.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : fd_(fd)
    {
        if (tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (active_)
            tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int fd_;
    termios saved_ {};
    bool active_ = false;
};

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

} // namespace

std::optional<std::string> readStdinLine()
{
    return readLine(stdin);
}

Asked askPassword(const std::string &prompt, std::string &answer)
{
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Asked::NoTerminal;
    std::unique_ptr<FILE, FileCloser> tty(fdopen(fd, "r+"));
    if (!tty) {
        close(fd);
        return Asked::NoTerminal;
    }
    std::optional<std::string> line;
    {
        // Echo goes off before the prompt shows, so that nothing typed after it is seen.
        EchoOff quiet(fd);
        std::fputs(prompt.c_str(), tty.get());
        std::fflush(tty.get());
        line = readLine(tty.get());
    }
    std::fputs("\n", tty.get());
    std::fflush(tty.get());
    if (!line || noted != 0)
        return Asked::NoAnswer;
    answer = std::move(*line);
    return Asked::Answered;
}

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

InterruptScope::InterruptScope()
{
    noted = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &savedInt_);
    sigaction(SIGTERM, &action, &savedTerm_);
}

InterruptScope::~InterruptScope()
{
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGTERM, &savedTerm_, nullptr);
}

int interruptSignal()
{
    return noted;
}

} // namespace Terminal
