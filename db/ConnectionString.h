// Reading connection strings (BuildConnectionString, which writes them, is in DatabaseAccess.h).
#pragma once

#include "db/DatabaseAccess.h"

#include <map>
#include <string>
#include <string_view>

namespace DatabaseAccess {

// Every setting, keys lower-cased; throws EDatabaseError when the string is malformed.
std::map<std::string, std::string> ParseConnectionString(std::string_view s);

struct ConnectionSettings {
    std::string dataSource;
    std::string password;
};

// The settings the engine uses; throws when the provider is missing or unknown, or no file is named.
ConnectionSettings ReadConnectionString(std::string_view s);

} // namespace DatabaseAccess
