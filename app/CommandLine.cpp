#include "app/CommandLine.h"

#include <cstring>

namespace CommandLine {

namespace {
// Anything that begins with "-" asks for the command line; a lone file name asks for the GUI.
bool wantsCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && std::strcmp(argv[i], "-") != 0)
            return true;
    return false;
}
} // namespace

int run(int argc, char *argv[])
{
    if (!wantsCommandLine(argc, argv))
        return -1;
    return -1;
}

} // namespace CommandLine
