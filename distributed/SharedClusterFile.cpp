// Taking the shared file's lock with retries, and reading and replacing its content.
#include "distributed/SharedClusterFile.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <system_error>
#include <thread>

namespace norda::distributed {

namespace {
// 3000 pauses of 10 ms make up the 30 seconds named in the error message; a change to either
// constant has to change that text as well.
constexpr int lockRetries = 3000;
constexpr std::chrono::milliseconds lockRetryInterval{10};
constexpr mode_t filePermissions = 0660;
constexpr const char* modulePath = "norda/distributed/SharedFileClusterStateDirectory";

// Appends to the file name itself, without a path separator: "dir/state" with ".lock" gives
// "dir/state.lock".
boost::filesystem::path withSuffix(const boost::filesystem::path& path, const std::string& suffix) {
   boost::filesystem::path result = path;
   result += suffix;
   return result;
}
}

boost::filesystem::path SharedClusterFile::lockPathOf(const boost::filesystem::path& path) { return withSuffix(path, ".lock"); }

// The lock comes before the data file is opened. In the other order a writer could rename a new
// file into place in between, and this holder would read the replaced one.
SharedClusterFile::SharedClusterFile(const boost::filesystem::path& path) : path(path) {
   boost::filesystem::path lockPath = lockPathOf(path);
   for (int retry = 0;; ++retry) {
      try {
         lock.openAlwaysNoFollow(lockPath, AccessMode::ReadWrite, ShareMode::None, filePermissions);
         break;
      } catch (const std::system_error& error) {
         // Only a lock held elsewhere is worth waiting for; a missing directory or a denied access
         // would not go away by retrying.
         if (error.code() != std::errc::operation_would_block) throw;
         if (retry == lockRetries) throw std::system_error(error.code(), "Unable to acquire lock for 30 seconds");
      }
      std::this_thread::sleep_for(lockRetryInterval);
   }
   // Every holder shares the data file; the lock file alone excludes.
   file.openAlwaysNoFollow(path, AccessMode::ReadOnly, ShareMode::Read | ShareMode::Write | ShareMode::Delete, filePermissions);
}

std::string SharedClusterFile::readAll() {
   // A data file that was just created has size 0 and gives an empty text. The open handle stays
   // on the file it was opened on, so after rewrite() a new SharedClusterFile is needed to see the
   // new text.
   std::string text(file.getSize(), '\0');
   if (!text.empty()) file.pread(text.data(), text.size(), 0);
   return text;
}

void SharedClusterFile::rewrite(std::string_view text) {
   // One fixed name is enough, since only the holder of the lock writes.
   boost::filesystem::path newPath = withSuffix(path, ".new");
   // Left behind by a writer that died before its rename; removing it never follows a link.
   filesystem::remove(newPath);
   {
      File newFile;
      newFile.create(newPath, true, AccessMode::WriteOnly, filePermissions);
      if (!text.empty()) newFile.write(text.data(), text.size());
      // Flushed before the rename, because otherwise a crash could leave the new name pointing at
      // content that never reached the disk.
      newFile.flush();
   }
   boost::filesystem::rename(newPath, path);
   boost::filesystem::path folder = path.parent_path();
   // A bare file name has an empty parent path, which stands for the current directory.
   filesystem::syncDirectory(folder.empty() ? boost::filesystem::path(".") : folder);
}

SharedClusterNodeHold::SharedClusterNodeHold(const boost::filesystem::path& sharedFile, const std::string& nodeId) {
   static constexpr char digits[] = "0123456789abcdef";
   std::string hex;
   // Hexadecimal keeps characters such as '/' out of the file name: "a/b" becomes 612f62. The
   // unsigned type matters, since a negative char would index outside the digits.
   for (unsigned char c : nodeId) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
   }
   try {
      // Tried once, without waiting, because a running node keeps its hold for as long as it
      // lives.
      lock.openAlwaysNoFollow(withSuffix(sharedFile, ".node-" + hex + ".lock"), AccessMode::ReadWrite, ShareMode::None,
         filePermissions);
   } catch (const std::system_error& error) {
      if (error.code() != std::errc::operation_would_block) throw;
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath, "A running node of the cluster already has the node id '{0}'.", nodeId));
   }
}

void checkSharedFileValue(std::string_view value) {
   if (value.find_first_of("|\r\n") == std::string_view::npos) return;
   throw RuntimeException(makeSqlstate("22023"),
      LocalizedString(modulePath, "The value '{0}' cannot be kept in the shared cluster file: it holds '|' or a line break.",
         value));
}

// The views point into the given text, which must outlive them. A last line without '\n' still
// counts: "a\n\nb" gives a and b.
std::vector<std::string_view> splitSharedFileLines(std::string_view text) {
   std::vector<std::string_view> lines;
   while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty()) lines.push_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
   }
   return lines;
}

// For "a||b|" the result is a and b, or with keepEmpty a, an empty field and b. Dropping empty
// fields shifts the later positions, so a caller that reads fields by index needs keepEmpty.
std::vector<std::string_view> splitSharedFileFields(std::string_view line, bool keepEmpty) {
   std::vector<std::string_view> fields;
   for (;;) {
      size_t end = line.find('|');
      std::string_view field = line.substr(0, end);
      bool last = end == std::string_view::npos;
      if (!field.empty() || (keepEmpty && !last)) fields.push_back(field);
      if (last) break;
      line.remove_prefix(end + 1);
   }
   return fields;
}

}
