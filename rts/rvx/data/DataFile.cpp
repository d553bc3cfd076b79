// Opening extract files and the process-wide registry of the open read-only ones.
#include "rts/rvx/data/DataFile.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "rts/rvx/data/Utf16Text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

namespace norda::rvx {

namespace {

std::mutex registryMutex;
// Weak, so that a file closes with its last stream.
std::map<std::u16string, std::weak_ptr<DataFile>>& registry() {
   static std::map<std::u16string, std::weak_ptr<DataFile>> files;
   return files;
}

// The open and close records of a read-only file: neither writable, temporary nor owned.
void logFileEvent(const char* key, const std::string& path) {
   logging::Log log(logging::Level::info, key);
   if (!log.active) return;
   log.writer().objectEntry("path");
   log.writer().stringValue(path);
   for (const char* flag : {"writable", "temp", "own-file"}) {
      log.writer().objectEntry(flag);
      log.writer().boolValue(false);
   }
}

[[noreturn]] void raiseSystemError(const char* call, const std::string& path) {
   throw std::system_error(errno, std::generic_category(), std::string(call) + "(" + path + ")");
}

}

DataFile::DataFile(std::u16string path, std::string name, int descriptor, const Identity& identity)
   : path(std::move(path)), name(std::move(name)), descriptor(descriptor), identity(identity), size(identity.size) {
   logFileEvent("rvx-file-open", this->name);
}

DataFile::~DataFile() {
   logFileEvent("rvx-file-close", name);
   close(descriptor);
}

std::shared_ptr<DataFile> DataFile::open(const std::u16string& path) {
   std::string name = toUtf8(path);
   int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
   if (descriptor < 0) raiseSystemError("open", name);
   struct stat status{};
   if (fstat(descriptor, &status) != 0) {
      int error = errno;
      close(descriptor);
      errno = error;
      raiseSystemError("fstat", name);
   }
   Identity identity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
      static_cast<uint64_t>(status.st_size), status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
   std::lock_guard<std::mutex> lock(registryMutex);
   auto& files = registry();
   if (auto found = files.find(path); found != files.end()) {
      if (auto shared = found->second.lock(); shared && shared->identity == identity) {
         close(descriptor);
         return shared;
      }
   }
   std::shared_ptr<DataFile> file(new DataFile(path, name, descriptor, identity));
   files[path] = file;
   // Entries of closed files go when the path is opened again; drop the others now and then.
   for (auto entry = files.begin(); entry != files.end();) entry = entry->second.expired() ? files.erase(entry) : std::next(entry);
   return file;
}

std::shared_ptr<const MappedView> DataFile::map(uint64_t offset, uint64_t length) const {
   return MappedView::map(descriptor, offset, length);
}

}
