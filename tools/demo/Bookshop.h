// The demo database: a small bookshop - publishers, authors, books, customers, orders and their
// items - that a user can page, sort, search and export. The same file on every run.
#pragma once

#include <string>

namespace demo {

// Writes the bookshop to `path`, replacing what is there. Throws std::runtime_error.
void writeBookshop(const std::string &path);

} // namespace demo
