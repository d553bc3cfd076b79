// Receiving a database file from the client's input into a temporary file, making a new one in a temporary
// file, and sending a file to the client's output.
#include "rts/statement/DatabaseStreams.hpp"

#include "infra/osdep/GrowableFile.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/storage/RootRecord.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExternalSourceReader.hpp"
#include "rts/statement/ExternalTargetWriter.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace norda {

namespace {

// Moves database files between client streams and temporary files. Receiving copies the reader's
// bytes into a temporary file, checks the size and opens the result as a storage resource;
// creating hands an empty temporary file to a resource and writes a new database into it. sendTo
// then copies a resource's bytes in file order to a writer. System errors caught on these paths
// become RuntimeExceptions through throwStreamFileError.
constexpr const char* modulePath = "rts/statement/CreateDatabase";

// Named for the session and the request, so that a file left in the temporary folder by a crash tells whose it was.
GrowableFile openStreamFile(Session& session) {
   const logging::LogContext& context = session.getLogContext();
   // Created files get the same name pattern as received ones: session 7 and request 3 give
   // "bufferedStdinDb_sess7_req3".
   std::string name = "bufferedStdinDb_sess" + std::to_string(context.sessionId) + "_req" + std::to_string(context.requestId);
   return GrowableFile::open(name, session.getGlobalInfrastructure().getTempDiskSpaceHook(), 0);
}

StorageIdentifier identifierOf(const GrowableFile& file) { return {file.getPath().string(), {}}; }

// Never returns, so code after a caller's catch block runs only when its try block completed, with
// resource set.
[[noreturn]] void throwStreamFileError(const std::system_error& error) {
   RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
      LocalizedString(modulePath, "The temporary file of the database stream failed with a system error: {0}", error.what()),
      error);
}

}

void StreamedStorageResource::sendTo(ExternalTargetWriter& writer) {
   std::vector<char> chunk(transferChunk);
   const uint64_t size = getSize();
   try {
      for (uint64_t at = 0; at < size;) {
         // The last piece may be shorter: a file of 150000 bytes goes out as 65536, 65536 and
         // 18928.
         uint64_t length = std::min<uint64_t>(transferChunk, size - at);
         getFile().pread(chunk.data(), length, at);
         writer.write(chunk.data(), length);
         // For a writer that keeps rows apart, each piece becomes a row of its own.
         if (writer.keepsRowsApart()) writer.endRow();
         at += length;
      }
   } catch (const std::system_error& error) {
      throwStreamFileError(error);
   }
   // Reached only once every piece is written; a size of 0 skips the loop and still finishes the
   // writer.
   writer.finish();
}

std::shared_ptr<StreamedStorageResource> receiveDatabaseFile(Session& session, ExternalSourceReader& reader,
   logging::Log& record, logging::LogTimer& timer) {
   std::shared_ptr<StreamedStorageResource> resource;
   try {
      GrowableFile file = openStreamFile(session);
      std::vector<char> chunk(transferChunk);
      // A read may fill only part of the chunk, so just its n bytes are written; 0 means the end
      // of the input.
      for (uint64_t n; (n = reader.read(chunk.data(), chunk.size())) != 0;) {
         // Checked before the write, so that a piece that breaks the limit is refused before it
         // reaches the file.
         file.checkSizeLimit(n, "File::write()", GrowableFile::atEnd);
         file.write(chunk.data(), n);
      }
      timer.endPhase("elapsed-read-stream");
      // Every database file holds its two root record slots; a shorter input is none, and would fail to be read.
      if (uint64_t size = file.getSize(); size < RootRecord::slotsSize)
         throw RuntimeException(makeSqlstate("42809"), LocalizedString(modulePath,
            "The client's input of {0} bytes is not a Norda database.", std::to_string(size)));
      // Must be taken while file still owns its path, because the next line moves the file into
      // the resource.
      StorageIdentifier identifier = identifierOf(file);
      resource = std::make_shared<StreamedStorageResource>(std::move(file), std::move(identifier));
      resource->openAdopted(false);
   } catch (const std::system_error& error) {
      throwStreamFileError(error);
   }
   // This phase covers the size check and the open; when either fails, neither it nor the stream
   // size is logged.
   timer.endPhase("elapsed-load");
   writeEntry(record, "stream-size", resource->getSize());
   return resource;
}

std::shared_ptr<StreamedStorageResource> createStreamedDatabaseFile(Session& session, uint16_t version, bool encrypted) {
   std::shared_ptr<StreamedStorageResource> resource;
   try {
      GrowableFile file = openStreamFile(session);
      StorageIdentifier identifier = identifierOf(file);
      resource = std::make_shared<StreamedStorageResource>(std::move(file), std::move(identifier));
      resource->createInAdopted(version, encrypted);
   } catch (const std::system_error& error) {
      throwStreamFileError(error);
   }
   return resource;
}

}
