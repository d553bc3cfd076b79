// A query's spooling partition as the global infrastructure makes it: a temporary file partition, its buffer
// manager and the database partition over them.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"

#include <boost/filesystem/path.hpp>

#include <memory>

namespace norda {

class BufferManager;
class FilePartition;

class TemporarySpoolingPartition final : public SpoolingPartition {
   public:
   // The file prefix.<pid>.<n>.tmp in directory; a buffer manager of bufferPoolSize bytes (at most 4 GiB - 1,
   // enough for 100 dirty pages); no limit on the segment count. Not initialised yet.
   // The account is told of every growth of the file and must outlive the partition.
   TemporarySpoolingPartition(const std::string& prefix, const boost::filesystem::path& directory, uint64_t bufferPoolSize,
      GrowableFile::OnAllocate& account);
   // The database partition first, then the buffer manager, then the file.
   ~TemporarySpoolingPartition() override;

   void initialize() override;
   DatabasePartition& getDatabasePartition() override { return *databasePartition; }
   uint64_t getPageCount() const override;
   const std::string& getFileName() const override;

   private:
   std::unique_ptr<FilePartition> file;
   std::unique_ptr<BufferManager> bufferManager;
   std::unique_ptr<DatabasePartition> databasePartition;
};

}
