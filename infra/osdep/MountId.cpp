// Mount points found by walking up a path until the device changes.
#include "infra/osdep/MountId.hpp"

#include "infra/osdep/TextConversion.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace norda {

namespace {

[[noreturn]] void fail(int error) { throw std::system_error(error, std::system_category(), "MountId::fromPath()"); }

}

MountId MountId::fromPath(const boost::filesystem::path& path) {
   boost::system::error_code ec;
   // Symbolic links are resolved first: a link may lead to another file system.
   boost::filesystem::path current = boost::filesystem::absolute(path, ec);
   if (!ec) current = boost::filesystem::weakly_canonical(current, ec);
   if (ec) fail(ec.value());
   struct stat info;
   while (::stat(current.c_str(), &info) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) fail(errno);
      if (!current.has_parent_path() || current.parent_path() == current) fail(errno);
      current = current.parent_path();
   }
   // The walk compares directories; a file belongs to the file system of its directory.
   if (!S_ISDIR(info.st_mode) && current.has_parent_path()) {
      current = current.parent_path();
      if (::stat(current.c_str(), &info) != 0) fail(errno);
   }
   while (current.has_parent_path() && current.parent_path() != current) {
      boost::filesystem::path parent = current.parent_path();
      struct stat parentInfo;
      if (::stat(parent.c_str(), &parentInfo) != 0) fail(errno);
      if (parentInfo.st_dev != info.st_dev) break;
      current = std::move(parent);
   }
   if (current.filename_is_dot()) current = current.parent_path();
   return MountId(std::move(current));
}

std::string MountId::toString() const { return osdep::pathToUTF8(mountPoint); }

}
