// A query's spooling partition over a temporary file.
#include "rts/segment/TemporarySpoolingPartition.hpp"

#include "rts/buffer/BufferManager.hpp"
#include "rts/partition/FilePartition.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <algorithm>

namespace norda {

// Builds a query's spooling storage from the bottom up, so that the database partition can be
// given the finished file and buffer manager. The pool size is cut to 32 bits: a request of 8 GiB
// yields 4294967295 bytes.
TemporarySpoolingPartition::TemporarySpoolingPartition(const std::string& prefix,
   const boost::filesystem::path& directory, uint64_t bufferPoolSize, GrowableFile::OnAllocate& account)
   : file(std::make_unique<FilePartition>(prefix, directory, account)),
     bufferManager(std::make_unique<BufferManager>(static_cast<uint32_t>(std::min<uint64_t>(bufferPoolSize, UINT32_MAX)))),
     databasePartition(
        std::make_unique<DatabasePartition>(*bufferManager, *file, DatabasePartition::unlimitedSegments)) {}

TemporarySpoolingPartition::~TemporarySpoolingPartition() {
   // The database partition was built on references to the other two, so it has to go while both
   // still exist.
   databasePartition.reset();
   bufferManager.reset();
   file.reset();
}

void TemporarySpoolingPartition::initialize() {
   databasePartition->initialize();
}

uint64_t TemporarySpoolingPartition::getPageCount() const {
   return file->getPageCount();
}

const std::string& TemporarySpoolingPartition::getFileName() const {
   return file->getFileName();
}

}
