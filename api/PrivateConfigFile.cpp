// The private configuration file of a starting server.
#include "api/PrivateConfigFile.hpp"

#include "infra/util/JSONWriter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace nordaapi {

namespace {

// Reads errno itself, so nothing that can change errno may run between the failed call and this
// one.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void writeAll(int descriptor, const std::string& text) {
   size_t written = 0;
   while (written < text.size()) {
      // A short write is continued: with 10 bytes of text and 4 written, the next call starts at
      // offset 4 with 6 left.
      ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) fail("write()");
      written += static_cast<size_t>(count);
   }
}

}

PrivateConfigFile::PrivateConfigFile(const std::vector<std::pair<std::string, std::string>>& entries) {
   std::string pattern = (std::filesystem::temp_directory_path() / "nordaapi-XXXXXX").string();
   // mkdtemp creates the folder with mode 0700.
   if (!::mkdtemp(pattern.data())) fail("mkdtemp()");
   folder = pattern;
   file = folder / "secrets.json";
   std::string text = "{";
   for (const auto& [name, value] : entries) {
      if (text.size() > 1) text += ",";
      text += norda::JSONWriter::quote(name) + ":" + norda::JSONWriter::quote(value);
   }
   text += "}\n";
   // O_EXCL and O_NOFOLLOW make the call fail on an existing name or link, and O_CLOEXEC keeps the
   // descriptor out of programs started later.
   int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
   if (descriptor < 0) {
      // Saved first because the system calls in remove() can overwrite errno.
      int error = errno;
      remove();
      throw std::system_error(error, std::generic_category(), "open()");
   }
   try {
      writeAll(descriptor, text);
   } catch (...) {
      ::close(descriptor);
      // The destructor does not run when a constructor throws, so the folder has to be removed
      // here.
      remove();
      throw;
   }
   ::close(descriptor);
}

PrivateConfigFile::~PrivateConfigFile() { remove(); }

void PrivateConfigFile::remove() noexcept {
   // An empty folder name marks the removal as done, which makes a second call harmless.
   if (folder.empty()) return;
   ::unlink(file.c_str());
   ::rmdir(folder.c_str());
   folder.clear();
}

}
