// Initialisation of the main database before the commands run and configure: its file, its owner and the owner's password.
#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

namespace server {

class Options;

// Brings the file named by --database into the state --init asks for; every failure ends the
// program through reportStartupError.
void initializeMainDatabase(const Options& options);

// The file a database identifier names: the path made absolute against the working directory.
// norda::RuntimeException (3D000) for an empty identifier.
boost::filesystem::path databaseFilePath(const std::string& identifier);
// Proves that the current user may open the file for reading and writing:
// norda::RuntimeException 42501 when access is denied, 58030 when it cannot be opened.
void checkDatabaseFileAccess(const boost::filesystem::path& path);
// Throws norda::RuntimeException (0A000): the catalog cannot be written into a database file yet.
[[noreturn]] void createMainDatabaseFile(const boost::filesystem::path& path);

// --init-user when given with a non-empty value, else the name of the user running the process.
std::optional<std::string> initialUserName(const Options& options);

}
