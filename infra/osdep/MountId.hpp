// The identity of the mounted volume (file system) that holds a path: its mount point.
#pragma once

#include <boost/filesystem/path.hpp>

#include <compare>
#include <string>

namespace norda {

class File;

class MountId {
   public:
   MountId() = default;

   // The mount point of the volume holding path, as /proc/self/mountinfo lists it; a path that
   // does not exist yet belongs to the volume of its nearest existing ancestor. Failure throws
   // std::system_error "MountId::fromPath()".
   static MountId fromPath(const boost::filesystem::path& path);
   // The same for the file's path.
   static MountId fromPath(const File& file);

   const boost::filesystem::path& path() const noexcept { return mountPoint; }
   // The mount point in double quotes, with '"' and '&' escaped by '&', as loggers show a mount.
   std::string toString() const;
   bool empty() const noexcept { return mountPoint.empty(); }
   void clear() noexcept { mountPoint.clear(); }

   bool operator==(const MountId& other) const { return mountPoint == other.mountPoint; }
   bool operator<(const MountId& other) const { return mountPoint < other.mountPoint; }

   private:
   explicit MountId(boost::filesystem::path mountPoint) : mountPoint(std::move(mountPoint)) {}

   boost::filesystem::path mountPoint;
};

}
