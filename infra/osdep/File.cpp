// Files over POSIX descriptors; failures name the call as the server's messages expect.
#include "infra/osdep/File.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/TextConversion.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

namespace norda {

namespace {

// One system call moves at most this many bytes, as on every platform the server runs on.
constexpr uint64_t maxTransfer = 4294967295u;
constexpr uint64_t copyChunk = 1048576;
constexpr uint64_t flushChunk = 8388608;
// Temporary files are the owner's alone.
constexpr mode_t temporaryPermissions = 0600;

std::atomic<uint32_t> temporaryCounter{0};

[[noreturn]] void throwErrno(const char* call) { throw std::system_error(errno, std::system_category(), call); }

[[noreturn]] void throwErrno(const std::string& call) { throw std::system_error(errno, std::system_category(), call); }

int accessFlags(AccessMode mode) { return mode == AccessMode::WriteOnly ? O_WRONLY : O_RDWR; }

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto retryOnInterrupt(Call&& call) {
   for (;;) {
      auto result = call();
      if (result >= 0 || errno != EINTR) return result;
   }
}

uintptr_t pageStart(const void* address) {
   return reinterpret_cast<uintptr_t>(address) & ~(static_cast<uintptr_t>(osdep::getPageSize()) - 1);
}

}

const char* accessModeName(AccessMode mode) {
   switch (mode) {
      case AccessMode::ReadOnly: return "read-only";
      case AccessMode::WriteOnly: return "write-only";
      case AccessMode::ReadWrite: return "read-write";
   }
   return "read-write";
}

namespace osdep {

UniqueHandle::~UniqueHandle() {
   if (valid()) ::close(fd);
}

void UniqueHandle::reset(int newValue) {
   int old = fd;
   fd = newValue;
   if (old != invalid && ::close(old) != 0 && errno != EINTR) throwErrno("close()");
}

UniqueHandle createFile(const boost::filesystem::path& path, int flags, mode_t permissions, uint32_t shareMode) {
   auto fail = [&](int error) -> UniqueHandle {
      auto code = error == EWOULDBLOCK ? std::make_error_code(std::errc::operation_would_block) : std::error_code(error, std::system_category());
      throw std::system_error(code, "open(" + toQuotedString(path) + ")");
   };
   UniqueHandle handle(retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, permissions); }));
   if (!handle) return fail(errno);
   // A writer that does not share writing excludes every other writer, as it would elsewhere.
   bool writes = (flags & O_ACCMODE) != O_RDONLY;
   // A reader that lets others write excludes nobody. A lock cannot tell a writer that shares reading (a
   // log being written) from one that does not, so such a reader takes none and reads beside any writer.
   if (!writes && (shareMode & ShareMode::Write)) return handle;
   bool shared = (shareMode & (ShareMode::Read | ShareMode::Write)) && (!writes || (shareMode & ShareMode::Write));
   int lock = shared ? LOCK_SH : LOCK_EX;
   if (retryOnInterrupt([&] { return ::flock(handle.get(), lock | LOCK_NB); }) != 0) return fail(errno);
   return handle;
}

UniqueHandle createTemporaryFileHandle(const boost::filesystem::path& path) {
   if (path.empty()) throw std::system_error(std::make_error_code(std::errc::not_supported));
   UniqueHandle handle;
   try {
      handle = createFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, temporaryPermissions, ShareMode::None);
   } catch (const std::system_error& e) {
      if (e.code() == std::errc::file_exists) throw std::system_error(std::make_error_code(std::errc::file_exists), "open()");
      throw;
   }
   // Without a name the file lives exactly as long as its descriptor.
   if (::unlink(path.c_str()) != 0) throwErrno("unlink(" + toQuotedString(path) + ")");
   return handle;
}

void flushRange(const void* begin, const void* end) {
   // msync works on whole pages; the first page may start before begin.
   uintptr_t from = pageStart(begin);
   uintptr_t to = reinterpret_cast<uintptr_t>(end);
   while (from < to) {
      uintptr_t chunkEnd = std::min<uintptr_t>(to, from + flushChunk);
      if (::msync(reinterpret_cast<void*>(from), chunkEnd - from, MS_SYNC) != 0) throwErrno("msync()");
      from = chunkEnd;
   }
}

void releaseFromWorkingSet(void* address, uint64_t size) {
   if (!size) return;
   uintptr_t from = pageStart(address);
   size_t length = reinterpret_cast<uintptr_t>(address) + size - from;
   // Reclaim now where the kernel can; older kernels only know the weaker "reclaim first" hint.
   // Both refuse locked pages with EINVAL, which stay, as they would elsewhere. Never
   // MADV_DONTNEED: it would discard the contents of private pages.
   if (::madvise(reinterpret_cast<void*>(from), length, MADV_PAGEOUT) == 0) return;
   if (errno == EINVAL && ::madvise(reinterpret_cast<void*>(from), length, MADV_COLD) == 0) return;
   if (errno == EINVAL) return;
   throwErrno("madvise()");
}

void flushAndReleaseFromWorkingSet(void* address, uint64_t size) {
   if (!size) return;
   flushRange(address, static_cast<char*>(address) + size);
   releaseFromWorkingSet(address, size);
}

int64_t getLastWriteTime(const std::string& utf8Path) {
   struct stat info;
   try {
      if (::stat(toPath(utf8Path).c_str(), &info) != 0) return 0;
   } catch (const std::system_error&) {
      // Text that is no path names no file.
      return 0;
   }
   return static_cast<int64_t>(info.st_mtime);
}

void checkOpenable(const boost::filesystem::path& path, AccessMode mode) {
   int flags = mode == AccessMode::ReadOnly ? O_RDONLY : mode == AccessMode::WriteOnly ? O_WRONLY : O_RDWR;
   UniqueHandle handle(retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC); }));
   if (!handle) throw std::system_error(errno, std::system_category(), "open(" + toQuotedString(path) + ")");
}

bool isReadable(const std::string& utf8Path) {
   std::FILE* file = std::fopen(utf8Path.c_str(), "r");
   if (!file) return false;
   std::fclose(file);
   return true;
}

std::string readRegularFile(const boost::filesystem::path& path, uint64_t limit) {
   // Non-blocking, so that opening a FIFO does not wait for a writer before the check below.
   UniqueHandle handle(retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
   if (!handle) throwErrno("open(" + toQuotedString(path) + ")");
   struct stat info {};
   if (::fstat(handle.get(), &info) != 0) throwErrno("fstat()");
   if (!S_ISREG(info.st_mode))
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), toQuotedString(path) + " is not a regular file");
   auto tooLarge = [&] {
      return std::system_error(std::make_error_code(std::errc::file_too_large),
         toQuotedString(path) + " is larger than " + std::to_string(limit) + " bytes");
   };
   if (static_cast<uint64_t>(info.st_size) > limit) throw tooLarge();
   std::string content;
   char buffer[64 * 1024];
   for (;;) {
      ssize_t n = retryOnInterrupt([&] { return ::read(handle.get(), buffer, sizeof buffer); });
      if (n < 0) throwErrno("read()");
      if (n == 0) return content;
      // The file may grow while it is read.
      if (content.size() + static_cast<uint64_t>(n) > limit) throw tooLarge();
      content.append(buffer, static_cast<size_t>(n));
   }
}

}

File::File(File&& other) noexcept
   : handle(std::move(other.handle)), temporary(std::exchange(other.temporary, false)), path(std::move(other.path)),
     mountId(std::move(other.mountId)) {}

File& File::operator=(File&& other) {
   if (this != &other) {
      close();
      handle = std::move(other.handle);
      temporary = std::exchange(other.temporary, false);
      path = std::move(other.path);
      mountId = std::move(other.mountId);
   }
   return *this;
}

File::~File() {
   path.clear();
   mountId.clear();
   try {
      handle.reset();
   } catch (const std::system_error&) {
      // The descriptor is gone either way; a destructor has nobody to tell.
   }
}

void File::onOpen(const boost::filesystem::path& newPath) {
   // Closed first, so that every failed open leaves the file closed.
   close();
   if (newPath.empty())
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), "File::onOpen(" + toQuotedString(newPath) + ")");
}

void File::assign(osdep::UniqueHandle&& newHandle, const boost::filesystem::path& newPath) {
   close();
   MountId newMount = MountId::fromPath(newPath);
   handle = std::move(newHandle);
   path = newPath;
   mountId = std::move(newMount);
}

void File::open(const boost::filesystem::path& newPath, bool readWrite, uint32_t shareMode) {
   onOpen(newPath);
   assign(osdep::createFile(newPath, readWrite ? O_RDWR : O_RDONLY, 0, shareMode), newPath);
}

void File::open(const boost::filesystem::path& newPath, bool readWrite) {
   open(newPath, readWrite, readWrite ? ShareMode::None : ShareMode::Read);
}

void File::create(const boost::filesystem::path& newPath, bool failIfExists, AccessMode mode, mode_t permissions) {
   onOpen(newPath);
   int flags = accessFlags(mode) | O_CREAT | (failIfExists ? O_EXCL : 0);
   osdep::UniqueHandle newHandle = osdep::createFile(newPath, flags, permissions, ShareMode::None);
   // Emptied only once the lock is held, so that a file someone else has open stays intact.
   if (!failIfExists && ::ftruncate(newHandle.get(), 0) != 0) throwErrno("ftruncate(" + toQuotedString(newPath) + ")");
   assign(std::move(newHandle), newPath);
}

void File::openNoFollow(const boost::filesystem::path& newPath, uint32_t shareMode) {
   onOpen(newPath);
   assign(osdep::createFile(newPath, O_RDONLY | O_NOFOLLOW, 0, shareMode), newPath);
}

void File::createPrivate(const boost::filesystem::path& newPath) {
   onOpen(newPath);
   osdep::UniqueHandle newHandle = osdep::createFile(newPath, O_WRONLY | O_CREAT | O_NOFOLLOW, temporaryPermissions, ShareMode::None);
   // An existing file keeps its mode on open: it becomes private before anything is written.
   if (::fchmod(newHandle.get(), temporaryPermissions) != 0) throwErrno("fchmod(" + toQuotedString(newPath) + ")");
   if (::ftruncate(newHandle.get(), 0) != 0) throwErrno("ftruncate(" + toQuotedString(newPath) + ")");
   assign(std::move(newHandle), newPath);
}

void File::openAlways(const boost::filesystem::path& newPath, AccessMode mode, uint32_t shareMode, mode_t permissions) {
   onOpen(newPath);
   assign(osdep::createFile(newPath, accessFlags(mode) | O_CREAT, permissions, shareMode), newPath);
}

void File::openAlwaysNoFollow(const boost::filesystem::path& newPath, AccessMode mode, uint32_t shareMode, mode_t permissions) {
   onOpen(newPath);
   assign(osdep::createFile(newPath, accessFlags(mode) | O_CREAT | O_NOFOLLOW, permissions, shareMode), newPath);
}

void File::createTemporary(const std::string& utf8Prefix, const boost::filesystem::path& directory) {
   boost::filesystem::path prefix = osdep::toPath(utf8Prefix);
   for (;;) {
      char suffix[40];
      std::snprintf(suffix, sizeof(suffix), ".%u.%u.tmp", osdep::currentProcessId(), temporaryCounter.fetch_add(1) + 1);
      boost::filesystem::path fullPath = directory / (prefix.native() + suffix);
      osdep::UniqueHandle newHandle;
      try {
         newHandle = osdep::createTemporaryFileHandle(fullPath);
      } catch (const std::system_error& e) {
         if (e.code() == std::errc::file_exists || e.code() == std::errc::is_a_directory) continue;
         throw;
      }
      assign(std::move(newHandle), fullPath);
      temporary = true;
      return;
   }
}

uint64_t File::read(void* buffer, uint64_t length) {
   ssize_t n = retryOnInterrupt([&] { return ::read(handle.get(), buffer, std::min(length, maxTransfer)); });
   if (n < 0) throwErrno("read()");
   return static_cast<uint64_t>(n);
}

uint64_t File::writeSome(const void* buffer, uint64_t length) {
   ssize_t n = retryOnInterrupt([&] { return ::write(handle.get(), buffer, std::min(length, maxTransfer)); });
   if (n < 0) throwErrno("write()");
   return static_cast<uint64_t>(n);
}

uint64_t File::preadSome(void* buffer, uint64_t length, uint64_t offset) {
   ssize_t n = retryOnInterrupt(
      [&] { return ::pread(handle.get(), buffer, std::min(length, maxTransfer), static_cast<off_t>(offset)); });
   if (n < 0) throwErrno("pread()");
   return static_cast<uint64_t>(n);
}

uint64_t File::pwriteSome(const void* buffer, uint64_t length, uint64_t offset) {
   ssize_t n = retryOnInterrupt(
      [&] { return ::pwrite(handle.get(), buffer, std::min(length, maxTransfer), static_cast<off_t>(offset)); });
   if (n < 0) throwErrno("pwrite()");
   return static_cast<uint64_t>(n);
}

void File::write(const void* buffer, uint64_t length) {
   auto bytes = static_cast<const char*>(buffer);
   while (length) {
      uint64_t n = writeSome(bytes, length);
      bytes += n;
      length -= n;
   }
}

void File::pread(void* buffer, uint64_t length, uint64_t offset) {
   auto bytes = static_cast<char*>(buffer);
   while (length) {
      uint64_t n = preadSome(bytes, length, offset);
      if (!n) throw std::system_error(std::make_error_code(std::errc::io_error));
      bytes += n;
      length -= n;
      offset += n;
   }
}

void File::pwrite(const void* buffer, uint64_t length, uint64_t offset) {
   auto bytes = static_cast<const char*>(buffer);
   while (length) {
      uint64_t n = pwriteSome(bytes, length, offset);
      bytes += n;
      length -= n;
      offset += n;
   }
}

void File::seek(uint64_t position) {
   if (::lseek(handle.get(), static_cast<off_t>(position), SEEK_SET) < 0) throwErrno("lseek()");
}

void File::skip(int64_t distance) {
   if (::lseek(handle.get(), static_cast<off_t>(distance), SEEK_CUR) < 0) throwErrno("lseek()");
}

uint64_t File::getSize() const {
   struct stat info;
   if (::fstat(handle.get(), &info) != 0) throwErrno("fstat()");
   return static_cast<uint64_t>(info.st_size);
}

void File::allocate(uint64_t offset, uint64_t length) {
   if (!length) {
      if (getSize() < offset) truncate(offset);
      return;
   }
   // fallocate reserves the blocks and extends the file; it never shrinks it.
   int result = retryOnInterrupt(
      [&] { return ::fallocate(handle.get(), 0, static_cast<off_t>(offset), static_cast<off_t>(length)); });
   if (result == 0) return;
   if (errno != EOPNOTSUPP && errno != ENOSYS) throwErrno("fallocate()");
   // File systems without block reservation get every new block written, so that the space is
   // taken now (a full disk fails here) and a mapping of the file never faults on it later.
   int error = ::posix_fallocate(handle.get(), static_cast<off_t>(offset), static_cast<off_t>(length));
   if (error) throw std::system_error(error, std::system_category(), "posix_fallocate()");
}

void File::truncate(uint64_t size) {
   if (retryOnInterrupt([&] { return ::ftruncate(handle.get(), static_cast<off_t>(size)); }) != 0)
      throwErrno("ftruncate()");
}

void File::flush() {
   if (::fsync(handle.get()) != 0) throwErrno("fsync()");
}

void File::flushData() {
   if (::fdatasync(handle.get()) != 0) throwErrno("fdatasync()");
}

void File::close() {
   temporary = false;
   mountId.clear();
   path.clear();
   handle.reset();
}

uint64_t File::copyTo(File& target, uint64_t length) {
   std::unique_ptr<char[]> buffer(new char[copyChunk]());
   uint64_t remaining = length;
   while (remaining) {
      uint64_t n = read(buffer.get(), std::min(remaining, copyChunk));
      if (!n) break;
      target.write(buffer.get(), n);
      remaining -= n;
   }
   return length - remaining;
}

void File::hintSequentialAccess() {
   // Only advice: the kernel reads ahead further; nothing depends on it being followed.
   ::posix_fadvise(handle.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

}
