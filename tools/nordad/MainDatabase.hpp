// Initialisation of the main database before the commands run and configure: its file, its owner and the owner's password.
#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

namespace server {

class Options;

// Brings the database named by --database into the state --init asks for: a new one is the
// registry's transient main database with its owner (and the owner's password), persisted at
// the named storage and saved. Every failure ends the program through reportStartupError.
void initializeMainDatabase(const Options& options);

// The file a database identifier names: the path made absolute against the working directory.
// norda::RuntimeException (3D000) for an empty identifier.
boost::filesystem::path databaseFilePath(const std::string& identifier);

// --init-user when given with a non-empty value, else the name of the user running the process.
std::optional<std::string> initialUserName(const Options& options);

}
