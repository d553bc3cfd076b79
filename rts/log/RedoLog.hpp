// The redo log of one database: the file that holds every change committed since the database file was last saved.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "rts/log/RedoLogTarget.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norda {

class Database;
class RedoLogBuffer;
class RedoLogReader;

// Commits write whole runs of entries under the write mutex; create, openOrCreate, reset and
// close belong to the database's load, save, close and detach and take no lock.
//
// A failure of the file itself (it cannot be created, opened, read, closed or removed, its
// header is not a redo log's, or a failed run cannot be cut back) is fatal: "redolog-error" is
// logged at level fatal, the log is flushed waiting at most 5000 ms and the process ends.
class RedoLog {
   public:
   // What openOrCreate found at the path.
   enum class Found : uint8_t {
      // No file, or an empty one; the caller creates the log.
      NoLog,
      // A log of the database, replayed or removed as its sequence number says; a new log is open.
      Log,
      // A log whose header names another database; it is left untouched and nothing is open.
      ForeignLog,
   };
   using FatalEnding = void (*)();

   // No file open. The hook is told before every write of the file.
   explicit RedoLog(std::unique_ptr<RedoLogTarget> target,
      GrowableFile::OnAllocate& onAllocate = GrowableFile::noopOnAllocate());
   RedoLog(const RedoLog&) = delete;
   RedoLog& operator=(const RedoLog&) = delete;
   ~RedoLog();

   Database& getDatabase() const { return target->getDatabase(); }
   const std::string& getPath() const { return path; }
   // The UUID and sequence number of the header of the file the log holds.
   const UUID& getDatabaseUUID() const { return databaseUUID; }
   uint64_t getSequenceNumber() const { return sequenceNumber; }
   bool isOpen() const { return file.isOpen(); }
   bool isReplaying() const { return replaying; }

   // Starts a new, empty log at the path (an existing file is emptied) carrying the database
   // file's redo sequence number + 1. A file-size limit below the header raises 53400.
   void create(const std::string& path, const UUID& uuid);
   // Reads the log at the path: a log whose sequence number equals the database file's is
   // stale and removed; one above it is replayed up to its last complete commit, the database
   // is saved and the log removed; any other number is fatal. Then a new log is started with
   // the old header's UUID. A header naming another database than uuid is reported, not used.
   // Corrupted entries raise XX001 and leave the file in place for the next open.
   Found openOrCreate(const std::string& path, const UUID& uuid);
   // After a save: removes the file and, unless replaying, starts a new log.
   void reset();
   void close();

   // Writes the buffer's entries in one run at the end of the file: the size limit (53400) is
   // checked for the whole run first, and a failed write cuts the file back to where the run
   // began, so no partial run stays behind. A system error becomes "Writing to the redo log
   // failed." with its SQL state (58000 when it has none).
   void writeRun(const RedoLogBuffer& buffer);
   // Whether a run of that many entry bytes would fit the size limit now: the same 53400 as
   // writeRun when not, 55000 when the log is not open. A sealed run is checked with its length
   // field; the cipher's overhead is left to writeRun.
   void checkRoom(uint64_t runSize);

   // The replay of DDL entries; without one a DDL entry fails the replay.
   static void installDdlReplay(RedoLogDdlReplay* replay) noexcept;
   // How a fatal failure ends the process (std::terminate by default); returns the previous
   // ending. An ending that returns is followed by std::terminate.
   static FatalEnding setFatalEnding(FatalEnding ending) noexcept;
   [[noreturn]] static void failFatally(const char* message, const std::exception* error = nullptr);

   private:
   Found open(const UUID& expected);
   void replay(RedoLogReader& reader);
   // The header as written: magic, database UUID, sequence number; sealed runs authenticate it.
   std::vector<std::byte> headerBytes() const;
   // Makes the reader, standing behind the header, read the opened runs of a sealed log; a run
   // cut short by a crash ends the log, a run that does not open is XX001.
   void openSealedRuns(RedoLogReader& reader);
   void writeHeader(const UUID& uuid);
   void write(const void* bytes, uint64_t length);
   void truncateTo(uint64_t size);
   // Removes the file at the path; a failure, or no file there, is fatal.
   void removeFile();

   std::unique_ptr<RedoLogTarget> target;
   GrowableFile file;
   std::string path;
   bool replaying = false;
   UUID databaseUUID;
   uint64_t sequenceNumber = 0;
   std::mutex writeMutex;
};

}
