// The identity of the file system that holds a path: its mount point.
#pragma once

#include <boost/filesystem/path.hpp>

#include <compare>
#include <string>

namespace norda {

class MountId {
   public:
   MountId() = default;

   // The mount point of the file system holding path; a path that does not exist yet belongs to
   // the file system of its nearest existing ancestor. Failure throws std::system_error
   // "MountId::fromPath()".
   static MountId fromPath(const boost::filesystem::path& path);

   const boost::filesystem::path& path() const noexcept { return mountPoint; }
   // The mount point quoted as every message quotes paths.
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
