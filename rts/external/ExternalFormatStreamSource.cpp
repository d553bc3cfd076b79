// The source of the files pushed into an external stream and the reader of one such file.
#include "infra/osdep/File.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/external/ExternalStreamAccess.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <atomic>
#include <cstring>
#include <new>
#include <system_error>

namespace norda {

namespace {

std::atomic<ExternalStreamAccess::Opener> installedOpener{nullptr};

uint64_t sizeOf(const File& file) {
   try {
      return file.getSize();
   } catch (const std::system_error& error) {
      throwUnableToRead(file.getPath().string(), error);
   }
}

// Reads a file the stream lends from its start at a position of its own, so that the stream's
// file position plays no part; reading past the end releases the file, which is not touched again.
class StreamFileReader final : public ExternalSourceReader {
   public:
   StreamFileReader(ExternalFormatStreamSource& source, File& file) : source(source), file(&file), size(sizeOf(file)) {}

   uint64_t read(void* destination, uint64_t length) override {
      if (!file) return 0;
      uint64_t n = 0;
      try {
         n = file->preadSome(destination, length, position);
      } catch (const std::system_error& error) {
         throwUnableToRead(file->getPath().string(), error);
      }
      position += n;
      if (n == 0 && length != 0) {
         file = nullptr;
         source.releaseCurrentFile();
      }
      return n;
   }
   uint64_t getSize() const override { return size; }

   private:
   ExternalFormatStreamSource& source;
   // Null once released.
   File* file;
   uint64_t size;
   uint64_t position = 0;
};

}

ExternalStreamAccess::~ExternalStreamAccess() = default;

ExternalStreamAccess::Opener ExternalStreamAccess::install(Opener opener) noexcept { return installedOpener.exchange(opener); }

ExternalStreamAccess::Opener ExternalStreamAccess::get() noexcept { return installedOpener.load(); }

ExternalFormatStreamSource::ExternalFormatStreamSource(std::unique_ptr<ExternalStreamAccess> access) : access(std::move(access)) {}

ExternalFormatStreamSource::~ExternalFormatStreamSource() = default;

void ExternalFormatStreamSource::create(ExternalFormatStreamSource& source, QueryResources& resources, const DatabaseCatalog* catalog,
                                        uint32_t streamId) {
   ExternalStreamAccess::Opener opener = ExternalStreamAccess::get();
   if (!opener || !catalog || !resources.transaction)
      RuntimeException::throwAssertionFailed("an external stream was read without its catalog");
   std::unique_ptr<ExternalStreamAccess> access = opener(*resources.transaction, *catalog, streamId);
   new (&source) ExternalFormatStreamSource(std::move(access));
}

void ExternalFormatStreamSource::destroy(ExternalFormatStreamSource& source) {
   // The state's memory starts zeroed, and a constructed source begins with its class's table
   // pointer: without one, creation failed or never came, and there is nothing to destroy.
   void* table = nullptr;
   std::memcpy(&table, static_cast<const void*>(&source), sizeof table);
   if (!table) return;
   try {
      source.access->unclaim();
   } catch (...) {
      source.~ExternalFormatStreamSource();
      throw;
   }
   source.~ExternalFormatStreamSource();
}

const char* ExternalFormatStreamSource::getName() const { return access->getName(); }

void ExternalFormatStreamSource::releaseCurrentFile() {
   if (!holdsFile) return;
   holdsFile = false;
   access->releaseFile(nextIndex - 1);
}

std::unique_ptr<ExternalSourceReader> ExternalFormatStreamSource::createReaderImpl() {
   releaseCurrentFile();
   File* file = access->requestFile(nextIndex);
   if (!file) return nullptr;
   ++nextIndex;
   holdsFile = true;
   return std::make_unique<StreamFileReader>(*this, *file);
}

}
