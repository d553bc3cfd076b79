// The mounted file systems of the machine with their kind and space, and the space of one path's file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boost::filesystem {
class path;
}

namespace norda::osdep {

// Byte counts of one file system.
struct DiskSpace {
   uint64_t capacity = 0;
   uint64_t free = 0;
   // What the calling process may still use (without the blocks reserved for the superuser).
   uint64_t available = 0;
};

// The space of the file system holding path. Failure throws std::system_error
// "statvfs()".
DiskSpace diskSpace(const boost::filesystem::path& path);

struct FileSystemInfo {
   // The mount point, UTF-8.
   std::string rootPath;
   // "DRIVE_UNKNOWN", "DRIVE_REMOVABLE", "DRIVE_FIXED", "DRIVE_REMOTE", "DRIVE_CDROM" or
   // "DRIVE_RAMDISK"; a static text.
   const char* typeName;
   uint64_t available;
   uint64_t free;
   uint64_t total;
};

// The kind of a mount from its file-system type and source device, or null for kernel pseudo
// file systems (proc, sysfs, cgroup and the like), which hold no data.
const char* driveTypeName(std::string_view fileSystemType, std::string_view device);

// The mount point, in a table in the format of /proc/self/mountinfo, of the file system that
// holds directory (absolute and canonical) whose device number (st_dev) is device: the deepest
// mount point that is directory or one of its ancestors among the mounts of that device (of
// equals, the last listed). The device tells a mount from the mounts it hides and from bind
// mounts of other devices; when no mount of the device fits, the deepest fitting mount of any
// device is taken. Empty when no mount point fits.
std::string mountPointOf(std::string_view directory, uint64_t device, std::string_view mountInfo);

// The file systems listed in /proc/self/mountinfo whose space can be queried, each once.
std::vector<FileSystemInfo> listFileSystems();
// The same over a mount table in the format of /proc/self/mountinfo. A mount point mounted over
// again counts with its last mount; of several mount points of one device (bind mounts) the
// first listed one stands for it. Mount points that are not directories, that cannot be
// queried or that have no blocks are left out.
std::vector<FileSystemInfo> listFileSystems(std::string_view mountTable);

}
