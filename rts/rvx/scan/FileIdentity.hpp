// What tells one file from another under the same path: a file replaced, rewritten or truncated
// under a path is another file to every reader that kept what it saw.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace norda::rvx {

struct FileIdentity {
   uint64_t device = 0;
   uint64_t inode = 0;
   uint64_t size = 0;
   int64_t modifiedNanoseconds = 0;

   bool operator==(const FileIdentity&) const = default;

   static FileIdentity of(const struct stat& status) {
      return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino), static_cast<uint64_t>(status.st_size),
         static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
   }
   // The file now under the path; none when it cannot be examined.
   static std::optional<FileIdentity> current(const std::string& path) {
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0) return std::nullopt;
      return of(status);
   }
};

}
