// Exclusive access to a file that the nodes of a cluster share: locked open, read all, rewrite.
#pragma once

#include "infra/osdep/File.hpp"

#include <boost/filesystem/path.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace norda::distributed {

// While it lives, no other holder in any process has the file. The hold is an exclusive lock on
// a lock file beside it (the path with ".lock" appended), so that the data file can be replaced
// whole. Both files are created when missing (mode 0660: the nodes of a cluster may run as
// different users of one group), never through a symbolic link.
class SharedClusterFile {
   public:
   // Waits for the hold, retrying every 10 ms; after 30 s throws std::system_error
   // (operation_would_block) "Unable to acquire lock for 30 seconds". Other file errors are
   // thrown as they come.
   explicit SharedClusterFile(const boost::filesystem::path& path);
   SharedClusterFile(const SharedClusterFile&) = delete;
   SharedClusterFile& operator=(const SharedClusterFile&) = delete;

   std::string readAll();
   // Replaces the whole content atomically: a crash or a full disk leaves the old text or the new
   // one, never a mix or an empty file. The new text goes to a file beside it ("<path>.new"),
   // which is synced and renamed over the old one; then the directory is synced.
   void rewrite(std::string_view text);

   static boost::filesystem::path lockPathOf(const boost::filesystem::path& path);

   private:
   const boost::filesystem::path path;
   File lock;
   File file;
};

// Held while a node with this id runs: a second running node with the same id is refused, while
// the record a dead node left behind is taken over. The hold is an exclusive lock on a file beside
// the shared file, named after the id in hexadecimal, which the system releases when the process
// ends, however it ends.
class SharedClusterNodeHold {
   public:
   // Throws norda::RuntimeException 55000 when a running node holds the id.
   SharedClusterNodeHold(const boost::filesystem::path& sharedFile, const std::string& nodeId);

   private:
   File lock;
};

// Throws norda::RuntimeException 22023 naming the value when it holds the field separator '|' or a
// line break, which the file cannot keep: such a value would change the fields of its line.
void checkSharedFileValue(std::string_view value);

// The non-empty lines of a shared file's text ('\n' ends a line).
std::vector<std::string_view> splitSharedFileLines(std::string_view text);
// The '|'-separated fields of a line: without empty ones, or with them except a trailing one.
std::vector<std::string_view> splitSharedFileFields(std::string_view line, bool keepEmpty);

}
