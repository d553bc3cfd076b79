// How the run time reaches the files of an external stream of a catalog: a scan claims the
// stream, asks for its files one index after the other and releases each once read, and the
// catalog, which lies above the run time, installs the implementation.
#pragma once

#include <cstdint>
#include <memory>

namespace norda {

class DatabaseCatalog;
class File;
class TransactionBase;

class ExternalStreamAccess {
   public:
   // Opens the stream of the catalog with the id for one consumer under the transaction and claims
   // it; the stream's claim errors pass on.
   using Opener = std::unique_ptr<ExternalStreamAccess> (*)(TransactionBase& transaction, const DatabaseCatalog& catalog, uint32_t streamId);

   ExternalStreamAccess() = default;
   ExternalStreamAccess(const ExternalStreamAccess&) = delete;
   ExternalStreamAccess& operator=(const ExternalStreamAccess&) = delete;
   virtual ~ExternalStreamAccess();

   // The stream's name, for messages.
   virtual const char* getName() const = 0;
   // File index, borrowed from the stream until it is released; blocks until it has been pushed
   // or the stream is closed; null when the stream is closed without it.
   virtual File* requestFile(uint64_t index) = 0;
   // The consumer has read the file of the index.
   virtual void releaseFile(uint64_t index) = 0;
   // Ends the consumption; the access is not used afterwards.
   virtual void unclaim() = 0;

   // Installs the opener, or none for null; returns the one it replaces.
   static Opener install(Opener opener) noexcept;
   // The installed opener, or null.
   static Opener get() noexcept;
};

}
