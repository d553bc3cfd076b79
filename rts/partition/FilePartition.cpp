// Growth, limits, views and page I/O of spooling file partitions.
#include "rts/partition/FilePartition.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Sqlstate.hpp"

#include <cstring>
#include <system_error>

namespace norda {

namespace {

// Keeps pages in a temporary file that grows on demand and gives access to them through handles.
// grow reserves the bytes against a limit shared by all partitions and extends the file; fixPage
// then serves a page from a mapped view or reads it into a pooled buffer. Changes are made in a
// buffer, from newPage or makeWritable, and reach the file through writePage; unfixPage ends the
// use of a handle and writes nothing. The mutex guards page counts, views and the buffer pool,
// while page contents are read and copied outside it.
constexpr const char* modulePath = "norda/rts/partition/FilePartition";
// A buffer has room for a pointer behind the page. It links the free buffers, so pooling one
// leaves its page bytes alone.
constexpr uint64_t bufferBytes = FilePartition::pageSize + sizeof(uint8_t*);

// An error record of the system error with the entry "filename" and, when given, "source".
void logFileError(const char* key, const char* message, const std::system_error& error, const std::string& fileName,
   const char* source = nullptr) {
   logging::Log log = logging::Log::logSystemError(key, LocalizedString(modulePath, message), error);
   if (!log.active) return;
   log.writer().objectEntry("filename");
   log.writer().stringValue(fileName);
   if (source) {
      log.writer().objectEntry("source");
      log.writer().stringValue(source);
   }
}

uint8_t*& linkOf(uint8_t* buffer) {
   return *reinterpret_cast<uint8_t**>(buffer + FilePartition::pageSize);
}

}

// Read when a partition opens its file, whereas the global limit below is read at each growth.
Setting<unsigned long long> filePartitionSizeLimit(SettingOptions::Public | SettingOptions::Mutable,
   "file_partition_size_limit", "Size limit for the temp file used for spooling operators", 0ull,
   std::make_unique<SizeSettingInterpreter>());
Setting<unsigned long long> globalFilePartitionSizeLimit(SettingOptions::Public | SettingOptions::Mutable,
   "global_file_partition_size_limit", "Size limit across all temp files used for spooling operators", 0ull,
   std::make_unique<SizeSettingInterpreter>());

// Bytes reserved by all partitions together: grow adds to it before it allocates, close subtracts.
std::atomic<uint64_t> FilePartition::spooledBytesTotal{0};

// At least 1, even if the system's granularity is smaller than a page, because grow divides by it.
// Computed on the first call.
uint32_t FilePartition::growthGranularity() {
   static const uint32_t pages = static_cast<uint32_t>(std::max<uint64_t>(1, osdep::getAllocationGranularity() / pageSize));
   return pages;
}

// On failure the error is logged and the partition closed before the throw, since no destructor
// runs for an object whose constructor throws.
FilePartition::FilePartition(const std::string& prefix, const boost::filesystem::path& directory,
   GrowableFile::OnAllocate& account)
   : file(account) {
   try {
      file = GrowableFile::openInDirectory(prefix, directory, account, filePartitionSizeLimit.get());
      fileName = file.getPath().string();
      mapping.open(file, AccessMode::ReadWrite);
   } catch (const std::system_error& error) {
      {
         logging::Log log = logging::Log::logSystemError("file-partition-create-temporary-error",
            LocalizedString(modulePath,
               "Norda was unable to create a temporary file partition. Either the path is invalid or there are no "
               "sufficient permissions."),
            error);
         if (log.active) {
            log.writer().objectEntry("filename-prefix");
            log.writer().stringValue(prefix);
         }
      }
      close();
      RuntimeException::throwFromSystemError(makeSqlstate("58000"),
         LocalizedString(modulePath, "Norda was unable to create a temporary file partition."), error);
   }
}

FilePartition::~FilePartition() {
   close();
}

// Each part is closed in its own try block, so a failing mapping does not keep the file open. Only
// pooled buffers are freed, so handles have to be unfixed before; pointers into views are no
// longer valid afterwards.
void FilePartition::close() noexcept {
   try {
      mapping.close();
   } catch (const std::system_error& error) {
      logFileError("file-partition-close-error", "Norda was unable to close file partition file mapping.", error, fileName);
   }
   try {
      file.close();
   } catch (const std::system_error& error) {
      logFileError("file-partition-close-error", "Norda was unable to close file partition file.", error, fileName);
   }
   // Needs the old pageCount. As that is then set to 0, a second close subtracts nothing.
   spooledBytesTotal.fetch_sub(uint64_t{pageCount} * pageSize);
   views.clear();
   pageCount = mappedPageCount = 0;
   fileName.clear();
   while (bufferPool) freeMemory(std::exchange(bufferPool, linkOf(bufferPool)));
}

// The mutex must be held. Views cover the pages below mappedPageCount without gaps, so the last
// view starting at or before pageNo contains it: with views at 0 and 64, page 70 is the seventh
// page of the second. The check also ensures that there is a view for std::prev.
uint8_t* FilePartition::findInView(uint32_t pageNo) const {
   if (pageNo >= mappedPageCount) return nullptr;
   auto view = std::prev(views.upper_bound(pageNo));
   return view->second + uint64_t{pageNo - view->first} * pageSize;
}

// The mutex must be held. Only new memory is zeroed; a pooled buffer still has the bytes of its
// last use, and newPage passes it on like that.
uint8_t* FilePartition::takeBuffer() {
   if (bufferPool) return std::exchange(bufferPool, linkOf(bufferPool));
   auto* buffer = static_cast<uint8_t*>(allocateMemory(bufferBytes));
   std::memset(buffer, 0, bufferBytes);
   return buffer;
}

// pageNo must be below pageCount, and the handle must not hold a buffer, which would be
// overwritten and lost. The data stays usable until unfixPage.
uint8_t* FilePartition::fixPage(uint32_t pageNo, PageHandle& handle) {
   bool read = false;
   {
      std::lock_guard lock(mutex);
      if (uint8_t* inView = findInView(pageNo)) {
         handle.data = inView;
         handle.buffer = nullptr;
      } else if (uint32_t unmapped = pageCount - mappedPageCount; unmapped < mapThresholdPages) {
         handle.data = handle.buffer = takeBuffer();
         read = true;
      } else {
         try {
            // If the mapping fails, neither views nor mappedPageCount has changed, so a later call
            // can try again.
            views.emplace(mappedPageCount, static_cast<uint8_t*>(mapping.growMapping(uint64_t{unmapped} * pageSize)));
         } catch (const std::system_error& error) {
            RuntimeException::throwFromSystemError(makeSqlstate("58000"),
               LocalizedString(modulePath, "Norda was unable to access page #{0} of the file partition.", pageNo), error);
         }
         mappedPageCount = pageCount;
         handle.data = findInView(pageNo);
         handle.buffer = nullptr;
      }
      handle.pageNo = pageNo;
   }
   // The read happens after the lock is released, so other threads are not held up by it.
   if (read) {
      try {
         mapping.pread(handle.data, pageSize, uint64_t{pageNo} * pageSize);
      } catch (const std::system_error& error) {
         // Puts the buffer back and empties the handle, so the caller has nothing to release after
         // the throw.
         unfixPage(handle);
         RuntimeException::throwFromSystemError(makeSqlstate("58000"),
            LocalizedString(modulePath, "Norda was unable to read page #{0} of the file partition.", pageNo), error);
      }
   }
   return handle.data;
}

// Changes not passed to writePage before are lost. A mapped page has no buffer and needs no lock.
void FilePartition::unfixPage(PageHandle& handle) {
   if (handle.buffer) {
      std::lock_guard lock(mutex);
      linkOf(handle.buffer) = bufferPool;
      bufferPool = handle.buffer;
   }
   handle = PageHandle{};
}

// Neither reads the file nor looks for a view, so the caller has to fill the page and pass it to
// writePage.
uint8_t* FilePartition::newPage(uint32_t pageNo, PageHandle& handle) {
   std::lock_guard lock(mutex);
   handle.data = handle.buffer = takeBuffer();
   handle.pageNo = pageNo;
   return handle.data;
}

// Gives a mapped page a private copy, so changes stay out of the file until writePage. Pointers
// taken from the handle earlier still lead to the view.
uint8_t* FilePartition::makeWritable(PageHandle& handle) {
   if (handle.buffer) return handle.buffer;
   {
      std::lock_guard lock(mutex);
      handle.buffer = takeBuffer();
   }
   std::memcpy(handle.buffer, handle.data, pageSize);
   handle.data = handle.buffer;
   return handle.data;
}

// Reports failure by its result instead of throwing.
bool FilePartition::writePage(PageHandle& handle) {
   uint8_t* inView;
   {
      std::lock_guard lock(mutex);
      // Looked up again because the page may have been mapped after the handle got its buffer. The
      // bytes then go into the view, from which fixPage serves the page.
      inView = findInView(handle.pageNo);
   }
   try {
      if (inView) {
         if (inView != handle.data) std::memcpy(inView, handle.data, pageSize);
         normalizeBehaviorOfWrittenPages(inView, pageSize);
      } else {
         mapping.pwrite(handle.data, pageSize, uint64_t{handle.pageNo} * pageSize);
      }
      return true;
   } catch (const std::system_error& error) {
      logFileError("file-partition-flush-error", "Norda was unable to flush a written page of the file partition.", error,
         fileName, inView ? "normalizeBehaviorOfWrittenPages" : "pwrite");
      return false;
   } catch (const RuntimeException& error) {
      // The size limit refused the write.
      RuntimeException::logEx(error);
      return false;
   }
}

// Holds the mutex throughout, so fixing pages and growing wait until the sync is done.
bool FilePartition::sync() {
   std::lock_guard lock(mutex);
   try {
      mapping.sync();
      return true;
   } catch (const std::system_error& error) {
      logFileError("file-partition-flush-error",
         "Norda was unable to flush the file partition. Either the file mapping was not open or there was an error "
         "during sync.",
         error, fileName);
      return false;
   }
}

// Adds an eighth of the current size or minPages, whichever is more, rounded up to the
// granularity: 1000 pages, minPages 10 and a unit of 16 give 125, rounded to 128. New pages are
// not mapped here; fixPage does that when needed.
FilePartition::Growth FilePartition::grow(uint32_t minPages) {
   std::lock_guard lock(mutex);
   const uint64_t unit = growthGranularity();
   uint64_t pages = std::max<uint64_t>(pageCount / 8, minPages);
   pages = (pages + unit - 1) / unit * unit;
   const uint64_t oldBytes = uint64_t{pageCount} * pageSize, bytes = pages * pageSize;
   // Page numbers are 32 bits wide; the sum is formed in 64 bits so that it cannot wrap before the
   // test.
   if (uint64_t{pageCount} + pages > UINT32_MAX)
      throw RuntimeException(makeSqlstate("53400"),
         LocalizedString(modulePath, "Norda cannot grow the file partition beyond {0} pages.", uint64_t{UINT32_MAX}));
   uint64_t total = spooledBytesTotal.load();
   do {
      uint64_t limit = globalFilePartitionSizeLimit.get();
      // 0 means no limit, and reaching it exactly is allowed. If another partition changes the
      // total in between, the exchange fails, total is reloaded and the limit is tested again.
      if (limit != 0 && limit < total + bytes) {
         RuntimeException error(makeSqlstate("53400"),
            LocalizedString(modulePath,
               "Norda cannot grow the file partition from {0} to {1} bytes, as that would exceed the "
               "`global_file_partition_size_limit` configuration limit.",
               oldBytes, oldBytes + bytes));
         RuntimeException::logEx(error);
         throw error;
      }
   } while (!spooledBytesTotal.compare_exchange_weak(total, total + bytes));
   const char* growthMessage = "Norda was unable to grow the file partition {0} from {1} to {2} bytes{3}";
   try {
      mapping.allocate(bytes);
   } catch (const std::system_error& error) {
      // The bytes were reserved before the allocation, so each way out through an error has to
      // give them back.
      spooledBytesTotal.fetch_sub(bytes);
      std::string text = error.code().message();
      RuntimeException::throwFromSystemError(makeSqlstate("58000"),
         LocalizedString(modulePath, growthMessage, fileName, oldBytes, oldBytes + bytes, text.empty() ? text : ": " + text),
         error);
   } catch (const RuntimeException& error) {
      spooledBytesTotal.fetch_sub(bytes);
      // Keeps the SQL state of the refusal and adds the file name and sizes to its message.
      throw RuntimeException(error.state, LocalizedString(modulePath, growthMessage, fileName, oldBytes, oldBytes + bytes,
                                             std::string(": ") + error.message.original()));
   } catch (...) {
      spooledBytesTotal.fetch_sub(bytes);
      throw;
   }
   // The added pages start at the old count, which moves only now that the allocation has
   // succeeded.
   Growth growth{pageCount, static_cast<uint32_t>(pages)};
   pageCount += growth.addedPages;
   return growth;
}

uint32_t FilePartition::getPageCount() const {
   std::lock_guard lock(mutex);
   return pageCount;
}

}
