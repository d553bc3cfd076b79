// Growth, limits and page I/O of spooling file partitions.
#include "rts/partition/FilePartition.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Sqlstate.hpp"

#include <system_error>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/partition/FilePartition";

}

Setting<unsigned long long> globalFilePartitionSizeLimit(0, "global_file_partition_size_limit",
   "Size limit across all temp files used for spooling operators", 0ull, std::make_unique<SizeSettingInterpreter>());

std::atomic<uint64_t> FilePartition::spooledBytesTotal{0};

FilePartition::FilePartition(const std::string& prefix, const boost::filesystem::path& directory) {
   try {
      file.createTemporary(prefix, directory);
   } catch (const std::system_error& error) {
      RuntimeException::throwFromSystemError(makeSqlstate("58000"),
         LocalizedString(modulePath, "Norda was unable to create a temporary file partition."), error);
   }
   fileName = file.getPath().string();
}

FilePartition::~FilePartition() {
   spooledBytesTotal.fetch_sub(uint64_t{pageCount} * pageSize);
}

uint32_t FilePartition::getPageCount() const {
   std::lock_guard lock(mutex);
   return pageCount;
}

std::pair<uint32_t, uint32_t> FilePartition::grow(uint32_t minPages) {
   std::lock_guard lock(mutex);
   uint64_t pages = std::max<uint64_t>(minPages, pageCount / 8);
   pages = (pages + growthPages - 1) / growthPages * growthPages;
   uint64_t oldBytes = uint64_t{pageCount} * pageSize, bytes = pages * pageSize;
   if (uint64_t{pageCount} + pages > UINT32_MAX)
      throw RuntimeException(makeSqlstate("53400"),
         LocalizedString(modulePath, "Norda cannot grow the file partition beyond {0} pages.", uint64_t{UINT32_MAX}));
   uint64_t total = spooledBytesTotal.load();
   do {
      uint64_t limit = globalFilePartitionSizeLimit.get();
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
   try {
      file.allocate(oldBytes, bytes);
   } catch (const std::system_error& error) {
      spooledBytesTotal.fetch_sub(bytes);
      RuntimeException::throwFromSystemError(makeSqlstate("58000"),
         LocalizedString(modulePath, "Norda was unable to grow the file partition {0} from {1} to {2} bytes", fileName,
            oldBytes, oldBytes + bytes),
         error);
   }
   uint32_t first = pageCount;
   pageCount += static_cast<uint32_t>(pages);
   return {first, static_cast<uint32_t>(pages)};
}

void FilePartition::readPage(uint32_t page, void* destination) {
   try {
      file.pread(destination, pageSize, uint64_t{page} * pageSize);
   } catch (const std::system_error& error) {
      RuntimeException::throwFromSystemError(makeSqlstate("58000"),
         LocalizedString(modulePath, "Norda was unable to read page #{0} of the file partition.", page), error);
   }
}

void FilePartition::writePage(uint32_t page, const void* source) {
   try {
      file.pwrite(source, pageSize, uint64_t{page} * pageSize);
   } catch (const std::system_error& error) {
      RuntimeException::throwFromSystemError(makeSqlstate("58000"),
         LocalizedString(modulePath, "Norda was unable to flush a written page of the file partition."), error);
   }
}

}
