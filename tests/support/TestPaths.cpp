#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testpaths {

std::string sharedTestdata()
{
    const char *dir = std::getenv("LUMETRA_SHARED_TESTDATA");
    if (!dir)
        dir = LUMETRA_DEFAULT_SHARED_TESTDATA;
    if (fs::is_directory(dir))
        return dir;
    return {};
}

std::string sharedFile(const std::string &name)
{
    const std::string dir = sharedTestdata();
    return dir.empty() ? std::string() : dir + "/" + name;
}

std::string buildDir()
{
    const char *dir = std::getenv("LUMETRA_BUILD_DIR");
    return dir ? dir : LUMETRA_DEFAULT_BUILD_DIR;
}

namespace {
struct Scratch {
    fs::path path;
    Scratch()
    {
        path = fs::temp_directory_path() / ("lumetra-test-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
} // namespace

std::string scratchDir()
{
    static Scratch scratch;
    return scratch.path.string();
}

} // namespace testpaths
