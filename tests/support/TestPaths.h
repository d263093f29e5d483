// Where tests find the real Access files, the build folder and a scratch folder.
#pragma once

#include <string>

namespace testpaths {

// The folder of real Access files shared beside the checkout, or "" when it is absent.
std::string sharedTestdata();
// The full path of one real file, or "" when the shared folder is absent.
std::string sharedFile(const std::string &name);
// The build folder (the program, default.css and the generated demo database are here).
std::string buildDir();
// A fresh empty folder for this test process, removed at exit.
std::string scratchDir();

} // namespace testpaths
