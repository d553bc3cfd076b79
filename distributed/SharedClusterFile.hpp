// Exclusive access to a file that the nodes of a cluster share: locked open, read all, rewrite.
#pragma once

#include "infra/osdep/File.hpp"

#include <boost/filesystem/path.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace norda::distributed {

// While it lives, no other holder in any process has the file. The hold is an exclusive lock on
// a lock file beside it (the path with ".lock" appended), so rewriting the data file never
// touches the lock. Both files are created when missing.
class SharedClusterFile {
   public:
   // Waits for the hold, retrying every 10 ms; after 30 s throws std::system_error
   // (operation_would_block) "Unable to acquire lock for 30 seconds". Other file errors are
   // thrown as they come.
   explicit SharedClusterFile(const boost::filesystem::path& path);
   SharedClusterFile(const SharedClusterFile&) = delete;
   SharedClusterFile& operator=(const SharedClusterFile&) = delete;

   std::string readAll();
   // Replaces the whole content.
   void rewrite(std::string_view text);

   static boost::filesystem::path lockPathOf(const boost::filesystem::path& path);

   private:
   File lock;
   File file;
};

// The non-empty lines of a shared file's text ('\n' ends a line).
std::vector<std::string_view> splitSharedFileLines(std::string_view text);
// The '|'-separated fields of a line: without empty ones, or with them except a trailing one.
std::vector<std::string_view> splitSharedFileFields(std::string_view line, bool keepEmpty);

}
