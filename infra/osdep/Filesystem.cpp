// File-system wrappers over Boost.Filesystem, lexical and physical canonical paths, and the temporary directory.
#include "infra/osdep/Filesystem.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/Setting.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace norda {

namespace filesystem {

// Wraps Boost.Filesystem and POSIX calls so that a failure surfaces as std::system_error carrying
// a standard error code and a text that names the call. The wrappers take the error_code overloads
// of Boost and hand a set code to fail, which converts it through toStandard. Paths are
// canonicalised in two ways: appendNormalised works on the text alone, while osdep::finalPath asks
// the kernel and needs the object to exist. tempDirectory builds on both the wrappers and
// canonicalize, and reads this setting on every call, so a changed override applies from the next
// call on.
Setting<boost::filesystem::path> tempDirectoryOverride(SettingOptions::Public, "norda_temp_directory_override",
   "Controls the path where Norda stores temporary files. If empty, system default path will be used.", {});

namespace {

namespace bfs = boost::filesystem;

// Boost's generic and system categories are objects distinct from the standard ones, so they are
// mapped by hand to let callers compare the result with std::errc values. Other categories go
// through Boost's own conversion.
std::error_code toStandard(const boost::system::error_code& code) {
   if (code.category() == boost::system::generic_category()) return {code.value(), std::generic_category()};
   if (code.category() == boost::system::system_category()) return {code.value(), std::system_category()};
   return code;
}

[[noreturn]] void fail(const boost::system::error_code& code, const std::string& text) {
   throw std::system_error(toStandard(code), text);
}

std::string callText(const char* operation, const bfs::path& path) {
   return std::string("filesystem::") + operation + "(" + toQuotedString(path) + ")";
}

// Appends the elements of path's text to result, which holds the root already.
void appendNormalised(std::string& result, const std::string& text) {
   // Walks the text element by element. With result "/" and text "/a/./b//../c" it becomes "/a",
   // then "/a/b", then "/a" at "..", and ends as "/a/c"; the empty elements and "." add nothing.
   size_t position = 0;
   while (position < text.size()) {
      size_t end = text.find('/', position);
      if (end == std::string::npos) end = text.size();
      std::string_view element(text.data() + position, end - position);
      position = end + 1;
      if (element.empty() || element == ".") continue;
      if (element == "..") {
         // Nothing lies above the root.
         if (result.size() > 1) {
            size_t slash = result.rfind('/');
            // Keeps the root slash: "/a" has its last slash at 0 and is cut to "/", while "/a/b"
            // has it at 2 and is cut to "/a".
            result.erase(slash == 0 ? 1 : slash);
         }
         continue;
      }
      // The root already ends in a slash, so a separator is added only once an element follows it.
      if (result.size() > 1) result += '/';
      result += element;
   }
}

}

const char* fileTypeName(bfs::file_type type) {
   static constexpr const char* names[] = {"status_error", "file_not_found", "regular_file", "directory_file",
      "symlink_file", "block_file", "character_file", "fifo_file", "socket_file", "reparse_file", "type_unknown"};
   // The unsigned cast turns a negative value into a huge index, so the single upper bound check
   // catches both ends. The names must stay in the order of Boost's enumeration.
   auto index = static_cast<unsigned>(type);
   return index < std::size(names) ? names[index] : "invalid";
}

void appendSeparator(std::string& path) {
   if (!path.empty() && path.back() != '/') path += '/';
}

osdep::DiskSpace space(const bfs::path& path) {
   boost::system::error_code code;
   bfs::space_info info = bfs::space(path, code);
   if (code) fail(code, callText("space", path));
   return {info.capacity, info.free, info.available};
}

bool remove(const bfs::path& path) {
   boost::system::error_code code;
   bool removed = bfs::remove(path, code);
   if (code) fail(code, callText("remove", path));
   return removed;
}

// An empty path stands for the working directory, which is what parent_path() yields for a bare
// file name.
void syncDirectory(const bfs::path& directory) {
   int handle = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
   if (handle < 0) fail(boost::system::error_code(errno, boost::system::system_category()), callText("syncDirectory", directory));
   int result = ::fsync(handle);
   // Saved before close, which may overwrite errno and so hide the reason fsync failed.
   int error = errno;
   ::close(handle);
   if (result != 0) fail(boost::system::error_code(error, boost::system::system_category()), callText("syncDirectory", directory));
}

bfs::file_status status(const bfs::path& path) {
   boost::system::error_code code;
   bfs::file_status result = bfs::status(path, code);
   // A missing path is an answer, not a failure: Boost reports it with an error code as well.
   if (code && result.type() == bfs::status_error) fail(code, callText("status", path));
   return result;
}

bfs::path current_path() {
   boost::system::error_code code;
   bfs::path result = bfs::current_path(code);
   if (code) fail(code, "filesystem::current_path()");
   return result;
}

bfs::path temp_directory_path() {
   boost::system::error_code code;
   bfs::path result = bfs::temp_directory_path(code);
   if (code) fail(code, "filesystem::temp_directory_path()");
   return result;
}

// The one error code is shared by the iterator constructors, keep and walk, so each step that sets
// it must be checked before the next one overwrites it. Any failure abandons the whole listing; no
// partial result is returned.
std::vector<bfs::directory_entry> get_directory(const bfs::path& path, bool filesOnly, bool recursive,
   const std::function<bool(const bfs::directory_entry&)>& filter) {
   std::vector<bfs::directory_entry> entries;
   boost::system::error_code code;
   auto keep = [&](const bfs::directory_entry& entry) {
      if (filesOnly) {
         // The type is tested before the filter, so with filesOnly the filter never sees
         // directories.
         bfs::file_type type = entry.status(code).type();
         if (code) fail(code, callText("get_directory", path));
         if (type != bfs::regular_file && type != bfs::reparse_file) return;
      }
      if (!filter || filter(entry)) entries.push_back(entry);
   };
   auto walk = [&]<class Iterator>(Iterator iterator) {
      // The iterator was constructed as the argument of this call, so an error from opening the
      // directory is already in code here.
      if (code) fail(code, callText("get_directory", path));
      for (; iterator != Iterator(); iterator.increment(code)) {
         if (code) fail(code, callText("get_directory", path));
         keep(*iterator);
      }
      // A failed increment can leave the iterator equal to the end iterator. The loop then stops
      // without running its own check, and without this one a truncated listing would look
      // complete.
      if (code) fail(code, callText("get_directory", path));
   };
   if (recursive)
      walk(bfs::recursive_directory_iterator(path, code));
   else
      walk(bfs::directory_iterator(path, code));
   return entries;
}

// The two modes can differ. For "x/../y" against base "/srv" the unchecked form is "/srv/y"; with
// the check, and x a link to "/mnt/z", the answer is "/mnt/y". In checked mode the lexical form
// serves only as the path in the error text.
bfs::path canonicalize(const bfs::path& path, const bfs::path& base, bool checkExistence) {
   // POSIX paths have no root name: a path is absolute when it starts at the root directory.
   bfs::path source = path.is_absolute() ? path : bfs::absolute(path, base);
   std::string normalised = "/";
   appendNormalised(normalised, source.string());
   bfs::path result(normalised);
   if (!checkExistence) return result;
   // The unnormalised source goes to the system: "link/.." is the parent of the link's target
   // there, and a lexical shortcut would name a different object than an open of the path.
   std::optional<bfs::path> final = osdep::finalPath(source);
   if (!final)
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), callText("status", result));
   return *final;
}

bfs::path canonicalizeWithFallback(const bfs::path& path, const std::function<void(const std::system_error&)>& errorCallback,
   const bfs::path& base) {
   try {
      return canonicalize(path, base, true);
   } catch (const std::system_error& e) {
      // Receives every std::system_error of the checked attempt, not just a missing path. If the
      // callback itself throws, that exception leaves the function and the fallback is not
      // reached.
      if (errorCallback) errorCallback(e);
   }
   return canonicalize(path, base, false);
}

// Purely textual: neither argument is normalised and no link is followed, so callers wanting a
// containment test should pass canonical paths.
bool isPrefix(const bfs::path& prefix, const bfs::path& path) {
   if (path.native().size() < prefix.native().size()) return false;
   auto element = path.begin();
   for (const bfs::path& prefixElement : prefix) {
      // Running out of path elements before the prefix ends counts as no match.
      if (element == path.end() || element->native() != prefixElement.native()) return false;
      ++element;
   }
   return true;
}

// Nothing is created here: a directory that does not exist makes the checked canonicalize throw. A
// relative override is taken against the working directory at the time of the call.
bfs::path tempDirectory() {
   bfs::path override = tempDirectoryOverride.get();
   if (!override.empty()) return canonicalize(override, current_path(), true);
   return canonicalize(temp_directory_path(), current_path(), true);
}

}

namespace osdep {

std::optional<boost::filesystem::path> finalPath(const boost::filesystem::path& path) {
   // With a null buffer realpath allocates the result with malloc, hence the free deleter.
   std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
   if (!resolved) {
      // A missing element, or one that is no directory, means there is no such object.
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      throw std::system_error(errno, std::system_category(), "GetFinalPathNameByHandleW(" + toQuotedString(path) + ")");
   }
   return boost::filesystem::path(resolved.get());
}

// chmod follows symbolic links, so the mode of the link's target changes.
void changeFileMode(const boost::filesystem::path& path, unsigned mode) {
   if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
      throw std::system_error(errno, std::generic_category(), "chmod(" + toQuotedString(path) + ")");
}

}

}
