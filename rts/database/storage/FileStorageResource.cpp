// The file storage resource's bookkeeping: settings, size classes, allocation, growth, release, file-size checks and close.
#include "rts/database/storage/FileStorageResource.hpp"
#include "infra/util/LogEntries.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <algorithm>
#include <bit>

namespace norda {

// Manages the space inside a database file while objects are allocated and released. allocate
// rounds a request to a size class, takes a range from freeSpace and grows the file when none is
// usable; subclasses decide through usableOffset, makeWriteHandle and growFile how ranges are
// accessed. releaseObject returns a range at once or parks it in pendingFrees, depending on the
// offsets noted since the last commit. adjustFileSize brings the file back to its committed size,
// and close does the same for an accepted, non-temporary file before dropping the state.
Setting<bool> objectstoreValidateBlocks(SettingOptions::Mutable, "objectstore_validate_blocks",
   "Validate the ObjectStore data blocks on load?", true);

// The default is the largest 64-bit value, which in practice means no limit.
Setting<unsigned long long> dbSizeLimit(SettingOptions::Mutable, "db_size_limit",
   "Size limit for all databases using the file storage resource", ~0ull, std::make_unique<SizeSettingInterpreter>());

Setting<bool> logObjectstore(SettingOptions::Public | SettingOptions::Mutable, "log_objectstore",
   "Log accesses to the ObjectStore?", false);

namespace {

constexpr const char* modulePath = "rts/database/FileStorageResource";

}

// At least 64 KiB even where the system's granularity is smaller; a system value of 4096 gives
// 65536.
uint64_t growthGranularity() noexcept { return std::max<uint64_t>(osdep::getAllocationGranularity(), 65536); }

// Members are initialised in declaration order, not in the order written here, so path has to be
// declared before file for getPath() to run before adopted is moved from.
FileStorageResource::FileStorageResource(GrowableFile&& adopted, StorageIdentifier identifier)
   : StorageResource(std::move(identifier)), path(adopted.getPath()), file(std::move(adopted)),
     accessMode(AccessMode::ReadWrite) {}

FileStorageResource::FileStorageResource(StorageIdentifier identifier, AccessMode mode, boost::filesystem::path path)
   : StorageResource(std::move(identifier)), path(std::move(path)), file(GrowableFile::noopOnAllocate()),
     accessMode(mode) {}

FileStorageResource::~FileStorageResource() = default;

// Rounds up so that freed ranges fit later requests more often. Up to 1024 the result is a power
// of two of at least 64; above that, whole KiB stay and the remainder is rounded by one recursive
// call. So 100 gives 128, 2100 gives 2048 + 64 = 2112, and 1500 gives 1024 + 512 = 1536.
uint64_t FileStorageResource::sizeClass(uint64_t n) noexcept {
   if (n == 0) return 0;
   if (n <= 64) return 64;
   if (std::has_single_bit(n)) return n;
   if (n < 1024) return std::bit_ceil(n);
   return (n & ~uint64_t{1023}) + sizeClass(n % 1024);
}

std::optional<ByteRange> FileStorageResource::findChunk(uint64_t size) {
   bool tried = false;
   for (auto it = freeSpace.findBestFit(size); it != freeSpace.end(); ++it) {
      tried = true;
      // A range can be long enough and still be refused by the subclass, shown by a negative
      // result; otherwise the result is the offset within the range at which the piece is cut out.
      int64_t usable = usableOffset(ByteRange{it->offset, it->length}, size);
      if (usable < 0) continue;
      FreeRange chunk = freeSpace.allocate(it, static_cast<uint64_t>(usable), size);
      return ByteRange{chunk.offset, chunk.length};
   }
   // Logged only when candidates existed and were refused, not when no range was long enough.
   if (tried) {
      logging::Log log(logObjectstore.get(), logging::Level::trace, "objstore-bad-mapping-boundaries");
      if (log.active) {
         log.writer().objectEntry("file");
         log << path;
         log.writer().objectEntry("msg");
         log.writer().stringValue("cannot use chunk due to file mapping boundaries");
         writeEntry(log, "size", size);
      }
   }
   return std::nullopt;
}

std::unique_ptr<WriteHandle> FileStorageResource::allocate(uint64_t bytes) {
   // Far beyond any file; it keeps the size class and the growth from wrapping around 2^64.
   constexpr uint64_t largestRange = uint64_t{1} << 56;
   if (bytes > largestRange)
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString(modulePath, "cannot allocate {0} bytes in database file {1}", bytes, toQuotedString(path)));
   uint64_t size = sizeClass(bytes);
   auto chunk = findChunk(size);
   // grow adds at least size bytes as one free range, so the second search is expected to succeed;
   // a subclass that refuses even that range leads to the XX000 below.
   if (!chunk) {
      grow(size);
      chunk = findChunk(size);
   }
   if (!chunk)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "no free range of {0} bytes after growing the database file", size));
   // releaseObject looks the offset up to tell ranges allocated since the commit from older ones.
   if (trackAllocations) allocationsSinceCommit.insert(chunk->offset);
   return makeWriteHandle(*chunk);
}

void FileStorageResource::grow(uint64_t minimumGrowth) {
   uint64_t old = getSize();
   // Growing by an eighth keeps the number of extensions low for large files. With a granularity
   // of 65536, a 1 MiB file asked for 200000 bytes first gets 131072, is raised to 200000, then
   // rounded to 200704 and finally to 262144.
   auto growth = static_cast<uint64_t>(static_cast<double>(old) * 0.125);
   if (growth <= 65536) growth = 65536;
   growth = std::max(growth, minimumGrowth);
   growth = roundUp(roundUp(growth, 4096), growthGranularity());
   // The file is extended first: if that throws, fileSize and freeSpace still describe the old
   // file.
   growFile(growth);
   fileSize += growth;
   freeSpace.insert({old, growth});
   logging::Log log(logObjectstore.get(), logging::Level::trace, "objstore-grow");
   if (log.active) {
      log.writer().objectEntry("file");
      log << path;
      writeEntry(log, "min-growth", minimumGrowth);
      writeEntry(log, "old-file-size", old);
      writeEntry(log, "new-file-size", old + growth);
   }
}

bool FileStorageResource::releaseObject(const ObjectStoreIdMapEntry& released) {
   if (auto slot = objectMap.findUsed(released.id)) objectMap.erase(*slot);
   ByteRange range{released.offset, released.allocationSize};
   // A range allocated since the last commit, or any range while tracking is off, can be reused at
   // once. An older one may still be needed by the committed state, so it waits in pendingFrees
   // and the result is true.
   if (!trackAllocations || allocationsSinceCommit.erase(released.offset)) {
      freeSpace.insert(range);
      return false;
   }
   pendingFrees.push_back(range);
   return true;
}

void FileStorageResource::setAllocationTracking(int32_t mode) {
   // Switching on keeps offsets already noted; any mode other than 1 switches off and forgets
   // them. pendingFrees is untouched either way.
   if (mode == 1) {
      trackAllocations = true;
      return;
   }
   trackAllocations = false;
   allocationsSinceCommit.clear();
}

void FileStorageResource::throwFileError(const std::system_error& error) const {
   throw RuntimeException(internal::toSqlstate(error.code(), makeSqlstate("58000")),
      LocalizedString::fromText(error.what()));
}

void FileStorageResource::runGrowth(const char* growthModulePath, const std::function<void()>& growth) const {
   try {
      growth();
   } catch (const std::system_error& e) {
      throw RuntimeException(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(growthModulePath, "Growing the database file {0} failed with a system error: {1}",
            toQuotedString(path), std::string(e.what())));
   } catch (const RuntimeException& e) {
      // The original state is kept, so callers can still tell the causes apart; just the message
      // gains the file's path.
      throw RuntimeException(e.state, LocalizedString(growthModulePath, "Growing the database file {0} failed: {1}",
                                         toQuotedString(path), e.message));
   }
}

void FileStorageResource::adjustFileSize() {
   uint64_t committed = fileInfo.sizeAtCommit;
   if (fileSize < committed) {
      logging::Log log(logging::Level::error, "objstore-truncation-detected");
      if (log.active) {
         log.writer().objectEntry("file-name");
         log << path;
         writeEntry(log, "expected-file-size", committed);
         writeEntry(log, "actual-file-size", fileSize);
      }
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "file is truncated: expected file size {0}, actual file size {1}", committed,
            fileSize));
   }
   // The truncation check above also covers read-only files; the changes below need write access.
   if (accessMode != AccessMode::ReadWrite) return;
   try {
      // Cutting comes before padding, so the padding starts at the committed end. With 10000
      // committed bytes and a granularity of 4096, the file is cut to 10000, extended by 2288 to
      // 12288, and those 2288 bytes become free space.
      if (fileSize > committed) truncateTo(committed);
      uint64_t granularity = osdep::getAllocationGranularity();
      if (uint64_t rest = fileSize % granularity) {
         uint64_t padding = granularity - rest;
         file.extend(padding);
         freeSpace.insert({fileSize, padding});
         fileSize += padding;
      }
   } catch (const std::system_error& e) {
      throwFileError(e);
   }
}

void FileStorageResource::truncateTo(uint64_t size) {
   file.truncate(size);
   fileSize = size;
}

void FileStorageResource::close() {
   if (!file.isOpen()) return;
   try {
      // Drops what was written past the last commit. A file shorter than its committed size does
      // not enter here, so closing raises no truncation error for it.
      if (accepted && !isTemporary() && fileInfo.sizeAtCommit < fileSize) adjustFileSize();
      file.close();
   } catch (const RuntimeException& e) {
      logging::Log log(logging::Level::error, "close-failed");
      if (log.active) {
         log.writer().objectEntry("file-path");
         log << path;
         log.writer().objectEntry("msg");
         log.writer().stringValue(e.message.original());
      }
   } catch (const std::exception& e) {
      logging::Log log(logging::Level::error, "close-failed");
      if (log.active) {
         log.writer().objectEntry("file-path");
         log << path;
         log << e;
      }
   }
   // A failed cut leaves the handle open; the resource is closed all the same.
   file.close();
   accepted = false;
   objectMap.clear();
   freeSpace.clear();
   pendingFrees.clear();
   allocationsSinceCommit.clear();
   // Cleared last, since the log entries above still name the path.
   path.clear();
}

}
