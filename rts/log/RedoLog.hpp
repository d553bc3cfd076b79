// The redo log of one database: the file that holds every change committed since the database file was last saved.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "rts/log/RedoLogTarget.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class Database;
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
   // Where a commit's run ends in the log, for awaitDurable.
   using RunEnd = RedoLogRunEnd;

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
   // is saved and the log removed; any other number belongs to another save of the database
   // (a log copied from an older one) and raises 58030 naming both, leaving the file and the
   // database untouched. Then a new log is started with
   // the old header's UUID. A header naming another database than uuid is reported, not used.
   // Both forms of the file are read. What follows the last complete run (a run a crash cut
   // short, or the zeroes a power loss leaves) is dropped with the warning "redolog-tail-cut";
   // a log cut inside its header held no commit and counts as none. Damage before the tail (a
   // checksum that fails, a run whose entries do not parse, a header that is no redo log's)
   // raises XX001 naming the file and the offset and leaves the file in place for the next open.
   Found openOrCreate(const std::string& path, const UUID& uuid);
   // Checks the log at the path as opening it would, without applying, cutting or removing
   // anything: its header names the database and belongs to its save (redoFileSequenceNumber
   // of the database file), and every run of a checked log passes its checksum (a torn tail
   // counts as none). No file, an empty one, or a stale one passes. Damage raises XX001 naming
   // the file and offset, a log of another database 58030 "database and redo log mismatch", one
   // of another save of the database 58030 as openOrCreate does.
   // True when the log holds commits that the database file does not.
   static bool check(const std::string& path, const UUID& uuid, uint64_t redoFileSequenceNumber);
   // After a save: removes the file and, unless replaying, starts a new log. A new log that cannot
   // be written or made durable (its directory's sync) raises "Starting a new redo log after the
   // save failed." with the system error's SQL state (58000 when it has none); no log is open then.
   void reset();
   // Syncs what was written and closes the file; the commits waiting in awaitDurable return.
   void close();

   // Writes the buffer's entries in one checksummed run at the end of the file and returns where
   // it ends: the size limit (53400) is checked for the whole run first, and a failed write cuts
   // the file back to where the run began, so no partial run stays behind. A system error
   // becomes "Writing to the redo log failed." with its SQL state (58000 when it has none).
   RunEnd writeRun(const RedoLogBuffer& buffer);
   // Returns once the file is on stable storage up to the end (fdatasync), at once with
   // redo_log_risk_losing_commits on. One sync serves every run written before it began, so
   // concurrent commits share it (group commit). A log closed or reset since returns at once:
   // closing synced it, and a reset follows a save that holds the runs. A failed sync is fatal:
   // the kernel may have dropped the unwritten pages, so a later sync that succeeds proves nothing.
   void awaitDurable(RunEnd end);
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
   // Before the file is closed: waits for a running sync, and lets every waiter go.
   void endGeneration();
   // A checked log's runs: checks every frame, drops a torn tail, and applies or opens them.
   void replayCheckedRuns(RedoLogReader& reader);
   // What a log's header holds.
   struct Header {
      uint8_t form = 2;
      UUID uuid;
      uint64_t sequenceNumber = 0;
      uint64_t size = 0;
   };
   // The header of the log the reader opened; none (logged) when the file ends inside it.
   static std::optional<Header> readHeader(RedoLogReader& reader, const std::string& path);
   // Where a run's entries lie in the file.
   struct Run {
      uint64_t offset;
      uint64_t length;
   };
   // The runs of a checked log behind its header: checks every frame, drops a torn tail.
   static std::vector<Run> checkRuns(RedoLogReader& reader, const std::string& path);
   [[noreturn]] static void throwDamaged(const std::string& path, uint64_t offset, const std::string& what);
   // The log at path has the sequence number logSequence, the database file fileSequence (not one below it).
   [[noreturn]] static void throwOtherSave(const std::string& path, uint64_t logSequence, uint64_t fileSequence);
   // Warns that the bytes from the offset on, which held what the text says, are dropped.
   static void logTailCut(const std::string& path, uint64_t offset, uint64_t bytes, const std::string& held);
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
   // The form of the open file's header: 1, or 2 for the checked form.
   uint8_t form = 2;
   std::mutex writeMutex;
   // Guards the fields below; taken after writeMutex, never before it.
   std::mutex syncMutex;
   std::condition_variable syncDone;
   // Counts the files the log has held, so that a waiter of an earlier one returns.
   uint64_t generation = 0;
   // The offset up to which the current file is on stable storage, and whether a sync runs.
   uint64_t durableOffset = 0;
   bool syncing = false;
   // The end of the last run written, read by the sync without writeMutex.
   std::atomic<uint64_t> writtenEnd{0};
};

}
