// The mount table read from /proc/self/mountinfo: the kind and space (statvfs) of each mount, and the mount holding a path.
#include "infra/osdep/FileSystems.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

namespace norda::osdep {

namespace {

// Kernel interfaces mounted as file systems; they hold no data of anyone.
constexpr std::string_view pseudoTypes[] = {"autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2",
   "configfs", "debugfs", "devpts", "devtmpfs", "efivarfs", "fuse.gvfsd-fuse", "fuse.lxcfs", "fuse.portal", "fusectl",
   "hugetlbfs", "mqueue", "nfsd", "nsfs", "proc", "pstore", "rootfs", "rpc_pipefs", "securityfs", "selinuxfs", "sysfs",
   "tracefs"};
constexpr std::string_view remoteTypes[] = {"9p", "afs", "beegfs", "ceph", "cifs", "davfs",
   "fuse.ceph-fuse", "fuse.gcsfuse", "fuse.glusterfs", "fuse.rclone", "fuse.s3fs", "fuse.sshfs", "glusterfs", "gpfs",
   "lustre", "ncpfs", "nfs", "nfs4", "smb3", "smbfs"};
constexpr std::string_view ramTypes[] = {"ramfs", "tmpfs"};
constexpr std::string_view opticalTypes[] = {"iso9660", "udf"};
// File systems of block devices (and the overlay of container roots, which lies on one).
constexpr std::string_view diskTypes[] = {"bcachefs", "btrfs", "exfat", "ext2", "ext3", "ext4", "f2fs",
   "fuseblk", "hfsplus", "jfs", "msdos", "nilfs2", "ntfs", "ntfs3", "overlay", "reiserfs", "squashfs", "vfat", "xfs",
   "zfs"};

template <size_t N>
bool contains(const std::string_view (&names)[N], std::string_view name) {
   return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string readFirstLine(const boost::filesystem::path& file) {
   std::ifstream in(file.string());
   std::string line;
   std::getline(in, line);
   return line;
}

// Whether the block device behind a mount source is marked removable in sysfs; a partition
// inherits the mark of its disk.
bool isRemovableDevice(std::string_view device) {
   if (device.empty() || device.front() != '/') return false;
   boost::system::error_code ec;
   auto node = boost::filesystem::canonical(boost::filesystem::path(std::string(device)), ec);
   if (ec) return false;
   auto entry = boost::filesystem::canonical(boost::filesystem::path("/sys/class/block") / node.filename(), ec);
   if (ec) return false;
   if (boost::filesystem::exists(entry / "partition", ec)) entry = entry.parent_path();
   return readFirstLine(entry / "removable") == "1";
}

// Undoes the octal escapes (\040 and the like) the kernel writes for blanks and backslashes.
std::string unescapeMountField(std::string_view field) {
   auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
   std::string result;
   result.reserve(field.size());
   for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '\\' && field.size() - i > 3 && isOctal(field[i + 1]) &&
          isOctal(field[i + 2]) && isOctal(field[i + 3])) {
         result.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
         i += 3;
      } else {
         result.push_back(field[i]);
      }
   }
   return result;
}

// statvfs in bytes; false with errno set when the file system cannot be queried.
bool querySpace(const char* path, DiskSpace& space) {
   struct statvfs info;
   if (::statvfs(path, &info) != 0) return false;
   uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
   space = DiskSpace{static_cast<uint64_t>(info.f_blocks) * unit, static_cast<uint64_t>(info.f_bfree) * unit,
      static_cast<uint64_t>(info.f_bavail) * unit};
   return true;
}

struct MountEntry {
   std::string device;
   std::string mountPoint;
   std::string type;
   // The device number (st_dev) of the mounted file system.
   uint64_t deviceNumber;
};

// The lines of a table in the format of /proc/self/mountinfo, in table order:
// "id parent major:minor root mount-point options [optional fields...] - type source super-options".
std::vector<MountEntry> parseMountInfo(std::string_view table) {
   std::vector<MountEntry> entries;
   std::istringstream in{std::string(table)};
   for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string id, parent, majorMinor, root, mountPoint, options, field;
      if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint >> options)) continue;
      while (fields >> field && field != "-") {
      }
      std::string type, device;
      if (field != "-" || !(fields >> type >> device)) continue;
      unsigned major = 0, minor = 0;
      char colon = 0;
      std::istringstream numbers(majorMinor);
      if (!(numbers >> major >> colon >> minor) || colon != ':') continue;
      entries.push_back(MountEntry{unescapeMountField(device), unescapeMountField(mountPoint), std::move(type),
         static_cast<uint64_t>(makedev(major, minor))});
   }
   return entries;
}

// Whether mountPoint is directory or an ancestor of it, element by element: "/data" holds
// "/data/x" but not "/database".
bool holds(std::string_view mountPoint, std::string_view directory) {
   if (mountPoint == "/") return !directory.empty() && directory.front() == '/';
   if (!directory.starts_with(mountPoint)) return false;
   return directory.size() == mountPoint.size() || directory[mountPoint.size()] == '/';
}

}

std::string mountPointOf(std::string_view directory, uint64_t device, std::string_view mountInfo) {
   std::string ofDevice, ofAny;
   for (auto& entry : parseMountInfo(mountInfo)) {
      if (!holds(entry.mountPoint, directory)) continue;
      if (entry.mountPoint.size() >= ofAny.size()) ofAny = entry.mountPoint;
      if (entry.deviceNumber == device && entry.mountPoint.size() >= ofDevice.size()) ofDevice = entry.mountPoint;
   }
   return ofDevice.empty() ? ofAny : ofDevice;
}

DiskSpace diskSpace(const boost::filesystem::path& path) {
   DiskSpace space;
   if (!querySpace(path.c_str(), space)) throw std::system_error(errno, std::system_category(), "statvfs()");
   return space;
}

const char* driveTypeName(std::string_view fileSystemType, std::string_view device) {
   if (contains(pseudoTypes, fileSystemType)) return nullptr;
   if (contains(remoteTypes, fileSystemType)) return "DRIVE_REMOTE";
   if (contains(ramTypes, fileSystemType)) return "DRIVE_RAMDISK";
   if (contains(opticalTypes, fileSystemType)) return "DRIVE_CDROM";
   if (contains(diskTypes, fileSystemType)) return isRemovableDevice(device) ? "DRIVE_REMOVABLE" : "DRIVE_FIXED";
   return "DRIVE_UNKNOWN";
}

std::vector<FileSystemInfo> listFileSystems() {
   std::ifstream in("/proc/self/mountinfo");
   if (!in) return {};
   std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   return listFileSystems(table);
}

std::vector<FileSystemInfo> listFileSystems(std::string_view mountTable) {
   std::vector<FileSystemInfo> result;
   std::set<dev_t> devices;
   std::vector<MountEntry> entries;
   for (auto& entry : parseMountInfo(mountTable)) {
      // A later mount over the same point hides the earlier one.
      auto same = std::find_if(entries.begin(), entries.end(), [&](const MountEntry& e) { return e.mountPoint == entry.mountPoint; });
      if (same != entries.end())
         *same = std::move(entry);
      else
         entries.push_back(std::move(entry));
   }
   for (auto& entry : entries) {
      const char* type = driveTypeName(entry.type, entry.device);
      if (!type) continue;
      struct stat status;
      // Bind mounts of single files (as containers have for /etc/hosts) are no file systems of their own.
      if (::stat(entry.mountPoint.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
      DiskSpace space;
      if (!querySpace(entry.mountPoint.c_str(), space) || space.capacity == 0) continue;
      if (!devices.insert(status.st_dev).second) continue;
      result.push_back(FileSystemInfo{std::move(entry.mountPoint), type, space.available, space.free, space.capacity});
   }
   return result;
}

}
