// Taking the shared file's lock with retries, and reading and replacing its content.
#include "distributed/SharedClusterFile.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace norda::distributed {

namespace {
constexpr int lockRetries = 3000;
constexpr std::chrono::milliseconds lockRetryInterval{10};
}

boost::filesystem::path SharedClusterFile::lockPathOf(const boost::filesystem::path& path) {
   boost::filesystem::path lockPath = path;
   lockPath += ".lock";
   return lockPath;
}

SharedClusterFile::SharedClusterFile(const boost::filesystem::path& path) {
   boost::filesystem::path lockPath = lockPathOf(path);
   for (int retry = 0;; ++retry) {
      try {
         lock.openAlways(lockPath, AccessMode::ReadWrite, ShareMode::None);
         break;
      } catch (const std::system_error& error) {
         if (error.code() != std::errc::operation_would_block) throw;
         if (retry == lockRetries) throw std::system_error(error.code(), "Unable to acquire lock for 30 seconds");
      }
      std::this_thread::sleep_for(lockRetryInterval);
   }
   // Every holder shares the data file; the lock file alone excludes.
   file.openAlways(path, AccessMode::ReadWrite, ShareMode::Read | ShareMode::Write | ShareMode::Delete);
}

std::string SharedClusterFile::readAll() {
   std::string text(file.getSize(), '\0');
   if (!text.empty()) file.pread(text.data(), text.size(), 0);
   return text;
}

void SharedClusterFile::rewrite(std::string_view text) {
   file.truncate(0);
   if (!text.empty()) file.pwrite(text.data(), text.size(), 0);
}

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
