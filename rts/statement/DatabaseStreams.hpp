// The client streams of CREATE DATABASE: a database file that arrives through the client's input, and a new
// database file that goes back through its output. Both live in temporary files of the server.
#pragma once

#include "rts/database/storage/MmapStorageResource.hpp"

#include <cstdint>
#include <memory>

namespace norda {

class ExternalSourceReader;
class ExternalTargetWriter;
class Session;

namespace logging {
class Log;
class LogTimer;
}

// A database file in a temporary file that is unlinked from the start, so that it vanishes once closed,
// whichever way the statement ends.
class StreamedStorageResource final : public MmapStorageResource {
   public:
   using MmapStorageResource::MmapStorageResource;

   // Copies the file from its start to the writer, in pieces of transferChunk bytes, and finishes it.
   void sendTo(ExternalTargetWriter& writer);
};

constexpr uint64_t transferChunk = 65536;

// Reads the reader to its end into a new temporary file of the session's temporary disk space, within its size
// limit, and opens the file as a database file: 42809 for bytes that are no database file (fewer than its root
// record slots among them), the open's errors for a damaged or cut one.
// Logs the phases "elapsed-read-stream" and "elapsed-load" and the "stream-size".
std::shared_ptr<StreamedStorageResource> receiveDatabaseFile(Session& session, ExternalSourceReader& reader,
   logging::Log& record, logging::LogTimer& timer);

// A new database file of the version in a new temporary file of the session's temporary disk space.
std::shared_ptr<StreamedStorageResource> createStreamedDatabaseFile(Session& session, uint16_t version, bool encrypted);

}
