// A configuration file that only this user can read, for values no command line may show.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nordaapi {

// Writes the entries as one JSON object of strings into "secrets.json" (mode 0600) of a new
// folder (mode 0700) under the temporary directory. The file and its folder are removed by
// remove() or the destructor, whichever comes first. Failures are std::system_error.
class PrivateConfigFile {
   public:
   explicit PrivateConfigFile(const std::vector<std::pair<std::string, std::string>>& entries);
   ~PrivateConfigFile();
   PrivateConfigFile(const PrivateConfigFile&) = delete;
   PrivateConfigFile& operator=(const PrivateConfigFile&) = delete;

   const std::filesystem::path& path() const { return file; }
   void remove() noexcept;

   private:
   std::filesystem::path folder;
   std::filesystem::path file;
};

}
