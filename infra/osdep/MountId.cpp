// Mount points looked up in /proc/self/mountinfo by the path and the device of the volume holding it.
#include "infra/osdep/MountId.hpp"

#include "infra/osdep/File.hpp"
#include "infra/osdep/FileSystems.hpp"
#include "infra/osdep/TextConversion.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace norda {

namespace {

[[noreturn]] void fail(int error) { throw std::system_error(error, std::system_category(), "MountId::fromPath()"); }

// /proc files report no size, so they are read to their end.
constexpr uint64_t mountInfoLimit = 16 * 1024 * 1024;

}

MountId MountId::fromPath(const boost::filesystem::path& path) {
   boost::system::error_code ec;
   // Symbolic links are resolved first: a link may lead to another volume.
   boost::filesystem::path current = boost::filesystem::absolute(path, ec);
   if (!ec) current = boost::filesystem::weakly_canonical(current, ec);
   if (ec) fail(ec.value());
   struct stat info;
   while (::stat(current.c_str(), &info) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) fail(errno);
      if (!current.has_parent_path() || current.parent_path() == current) fail(errno);
      current = current.parent_path();
   }
   // A file belongs to the volume of its directory; directories also carry the device of the
   // mount itself where layered file systems give files the device of a lower layer.
   if (!S_ISDIR(info.st_mode) && current.has_parent_path()) {
      current = current.parent_path();
      if (::stat(current.c_str(), &info) != 0) fail(errno);
   }
   if (current.filename_is_dot()) current = current.parent_path();
   std::string mountInfo;
   try {
      mountInfo = osdep::readRegularFile("/proc/self/mountinfo", mountInfoLimit);
   } catch (const std::system_error& e) {
      fail(e.code().value());
   }
   std::string mountPoint = osdep::mountPointOf(current.native(), static_cast<uint64_t>(info.st_dev), mountInfo);
   if (mountPoint.empty()) fail(ENOENT);
   return MountId(boost::filesystem::path(mountPoint));
}

MountId MountId::fromPath(const File& file) { return fromPath(file.getPath()); }

std::string MountId::toString() const { return toQuotedString(mountPoint); }

}
