// Initialisation of the main database before the commands run and configure: its file, its owner and the owner's password.
#pragma once

#include <optional>
#include <string>

namespace server {

class Options;

// Brings the file named by --database into the state --init asks for; every failure ends the
// program through reportStartupError.
void initializeMainDatabase(const Options& options);

// --init-user when given with a non-empty value, else the name of the user running the process.
std::optional<std::string> initialUserName(const Options& options);

}
