// The engine's file object over a file descriptor, with temporary files and working-set helpers.
#pragma once

#include "infra/osdep/MountId.hpp"
#include "infra/osdep/UniqueHandle.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace norda {

enum class AccessMode : uint8_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

// "read-only", "write-only" or "read-write".
const char* accessModeName(AccessMode mode);

// Who else may open a file while it is open. Linux knows no mandatory sharing, so the modes
// are kept among the server's own opens by advisory locks: an open without any sharing, and an
// open for writing that does not share writing, takes an exclusive lock, a read-only open that
// shares writing none (it reads beside any writer, such as the server's log), every other open a
// shared one, and a conflicting open fails with std::errc::operation_would_block.
struct ShareMode {
   enum : uint32_t { None = 0, Read = 1, Write = 2, Delete = 4 };
};

namespace osdep {

// Opens path with the open(2) flags (close-on-exec is always added) and permissions for a new
// file, then takes the lock that shareMode asks for. Failure throws std::system_error
// "open(" + quoted path + ")".
UniqueHandle createFile(const boost::filesystem::path& path, int flags, mode_t permissions, uint32_t shareMode);
// Creates a new file that only this process can reach: exclusive, not through a symbolic link,
// mode 0600, and removed from its directory at once, so that it vanishes when closed, also when
// the process dies. An empty path throws std::errc::not_supported; a taken name
// std::errc::file_exists "open()".
UniqueHandle createTemporaryFileHandle(const boost::filesystem::path& path);
// Writes the dirty pages of a shared mapping to its file, in chunks of 8 MiB.
// Failure throws std::system_error "msync()".
void flushRange(const void* begin, const void* end);
// Lets the kernel reclaim the pages of the range (written back first if they belong to a
// file, kept in swap if anonymous); their contents stay. Nothing when size is 0.
// Failure throws std::system_error "madvise()".
void releaseFromWorkingSet(void* address, uint64_t size);
void flushAndReleaseFromWorkingSet(void* address, uint64_t size);
// Seconds since 1970 of the file's last modification; 0 when the file cannot be read.
int64_t getLastWriteTime(const std::string& utf8Path);
// True when the file can be opened for reading.
bool isReadable(const std::string& utf8Path);
// Opens the file in the mode and closes it again, taking no lock, so that a file held open
// elsewhere can be checked too. Failure throws std::system_error "open(" + quoted path + ")".
void checkOpenable(const boost::filesystem::path& path, AccessMode mode);
// The whole content of a configuration-like file. Only a regular file is read (a FIFO or a
// device would block or never end), and at most limit bytes. Failures throw std::system_error:
// "open(" + quoted path + ")", "fstat()", "read()"; std::errc::invalid_argument when the path
// names no regular file, std::errc::file_too_large when the content exceeds the limit.
std::string readRegularFile(const boost::filesystem::path& path, uint64_t limit);

}

// Every failing call throws std::system_error naming the call; see each operation.
class File {
   public:
   File() = default;
   File(File&& other) noexcept;
   // Closes this file and takes the other's handle and path.
   File& operator=(File&& other);
   File(const File&) = delete;
   File& operator=(const File&) = delete;
   // Closes the handle, dropping a close failure.
   ~File();

   // Opens an existing file read-only or read-write.
   void open(const boost::filesystem::path& path, bool readWrite, uint32_t shareMode);
   // The same, sharing reads when read-only and nothing when read-write.
   void open(const boost::filesystem::path& path, bool readWrite);
   // Creates the file (failing when it exists, or emptying it), unshared; a new file gets the
   // permissions (before the umask).
   void create(const boost::filesystem::path& path, bool failIfExists, AccessMode mode, mode_t permissions = 0666);
   // Opens the file or creates it when it is missing, a new file with the permissions (before
   // the umask); an existing file keeps its own.
   void openAlways(const boost::filesystem::path& path, AccessMode mode, uint32_t shareMode, mode_t permissions = 0666);
   // The same, refusing a symbolic link as the last component of the path (ELOOP): for files in
   // folders that other users can write to.
   void openAlwaysNoFollow(const boost::filesystem::path& path, AccessMode mode, uint32_t shareMode, mode_t permissions);
   // Opens an existing file read-only with the share mode; a symbolic link as the last component
   // of the path is refused (ELOOP), so that the file opened is the file the caller checked.
   void openNoFollow(const boost::filesystem::path& path, uint32_t shareMode);
   // Creates the file or empties it, write-only and unshared, readable and writable by its owner
   // only (0600, also when it existed); a symbolic link as the last component is refused (ELOOP).
   void createPrivate(const boost::filesystem::path& path);
   // A new file named prefix.<pid>.<n>.tmp in directory that vanishes when closed.
   void createTemporary(const std::string& utf8Prefix, const boost::filesystem::path& directory);

   // One system call at the current position (at most 4294967295 bytes); returns the bytes moved.
   uint64_t read(void* buffer, uint64_t length);
   uint64_t writeSome(const void* buffer, uint64_t length);
   // One system call at the offset; 0 at or beyond the end.
   uint64_t preadSome(void* buffer, uint64_t length, uint64_t offset);
   uint64_t pwriteSome(const void* buffer, uint64_t length, uint64_t offset);
   // The whole length; pread throws std::errc::io_error when the file ends first.
   void write(const void* buffer, uint64_t length);
   void pread(void* buffer, uint64_t length, uint64_t offset);
   void pwrite(const void* buffer, uint64_t length, uint64_t offset);

   void seek(uint64_t position);
   void skip(int64_t distance);
   uint64_t getSize() const;
   // Makes the file at least offset + length bytes long with the space reserved; never shrinks.
   void allocate(uint64_t offset, uint64_t length);
   void truncate(uint64_t size);
   // Data and metadata to stable storage.
   void flush();
   // The data, and only the metadata needed to read it back (the size), to stable storage: what a
   // log appended to needs at each commit.
   void flushData();
   // Closing a closed file does nothing.
   void close();
   // Copies up to length bytes from this file's position to target's; returns the bytes copied.
   uint64_t copyTo(File& target, uint64_t length);
   // Tells the kernel to read ahead aggressively.
   void hintSequentialAccess();

   bool isOpen() const noexcept { return handle.valid(); }
   bool isTemporary() const noexcept { return temporary; }
   int getHandle() const noexcept { return handle.get(); }
   const boost::filesystem::path& getPath() const noexcept { return path; }
   const MountId& getMountId() const noexcept { return mountId; }

   private:
   void onOpen(const boost::filesystem::path& path);
   // Installs a new handle and path and recomputes the mount.
   void assign(osdep::UniqueHandle&& newHandle, const boost::filesystem::path& newPath);

   osdep::UniqueHandle handle;
   bool temporary = false;
   boost::filesystem::path path;
   MountId mountId;
};

}
