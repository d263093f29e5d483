// bookshop_demo OUT.mdb: writes the demo database (the build runs it to make demo/Bookshop.mdb).
#include "tools/demo/Bookshop.h"

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bookshop_demo OUT.mdb\n");
        return 2;
    }
    try {
        demo::writeBookshop(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bookshop_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
