// Test support for redo logs: a database that keeps one over versioned integer tables, a save into a snapshot, byte builders of entries, and a fatal ending that throws.
#pragma once

#include "rts/database/Database.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/log/RedoLog.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norda::test {

using Bytes = std::vector<uint8_t>;

// What a fatal redo-log failure throws while a ScopedFatalEnding is alive.
struct FatalRedoLogEnding {};

class ScopedFatalEnding {
   public:
   ScopedFatalEnding() : previous(RedoLog::setFatalEnding([] { throw FatalRedoLogEnding{}; })) {}
   ~ScopedFatalEnding() { RedoLog::setFatalEnding(previous); }
   ScopedFatalEnding(const ScopedFatalEnding&) = delete;
   ScopedFatalEnding& operator=(const ScopedFatalEnding&) = delete;

   private:
   RedoLog::FatalEnding previous;
};

// Installs a DDL replay for a scope.
class ScopedDdlReplay {
   public:
   explicit ScopedDdlReplay(RedoLogDdlReplay& replay) { RedoLog::installDdlReplay(&replay); }
   ~ScopedDdlReplay() { RedoLog::installDdlReplay(nullptr); }
   ScopedDdlReplay(const ScopedDdlReplay&) = delete;
   ScopedDdlReplay& operator=(const ScopedDdlReplay&) = delete;
};

inline void append(Bytes& bytes, const void* data, size_t size) {
   auto* from = static_cast<const uint8_t*>(data);
   bytes.insert(bytes.end(), from, from + size);
}
template <class T>
void appendValue(Bytes& bytes, T value) {
   append(bytes, &value, sizeof(value));
}

// Entries in the file's form.
struct Entries {
   Bytes bytes;

   Entries& insertInfo(uint32_t relation) {
      bytes.push_back(1);
      appendValue(bytes, relation);
      return *this;
   }
   Entries& insert(uint64_t tupleId, int32_t value) {
      bytes.push_back(2);
      appendValue(bytes, tupleId);
      appendValue(bytes, uint32_t{4});
      appendValue(bytes, value);
      return *this;
   }
   Entries& updateInfo(uint32_t relation, const std::vector<uint32_t>& attributes) {
      bytes.push_back(3);
      appendValue(bytes, relation);
      appendValue(bytes, static_cast<uint32_t>(4 * attributes.size()));
      for (uint32_t attribute : attributes) appendValue(bytes, attribute);
      return *this;
   }
   Entries& update(uint64_t tupleId, int32_t value) {
      bytes.push_back(4);
      appendValue(bytes, tupleId);
      appendValue(bytes, uint32_t{4});
      appendValue(bytes, value);
      return *this;
   }
   Entries& deleteInfo(uint32_t relation) {
      bytes.push_back(5);
      appendValue(bytes, relation);
      return *this;
   }
   Entries& remove(uint64_t tupleId) {
      bytes.push_back(6);
      appendValue(bytes, tupleId);
      return *this;
   }
   Entries& ddl(const std::string& record) {
      bytes.push_back(7);
      appendValue(bytes, static_cast<uint32_t>(record.size()));
      append(bytes, record.data(), record.size());
      return *this;
   }
   Entries& commit() {
      bytes.push_back(8);
      return *this;
   }
};

// The header of the first form, whose entries follow it unframed.
inline Bytes header(const UUID& uuid, uint64_t sequenceNumber) {
   Bytes bytes;
   append(bytes, RedoLogFormat::magic, RedoLogFormat::magicSize);
   append(bytes, uuid.bytes, sizeof(uuid.bytes));
   appendValue(bytes, sequenceNumber);
   return bytes;
}

// The header of the checked form, the one the log writes.
inline Bytes checkedHeader(const UUID& uuid, uint64_t sequenceNumber) {
   Bytes bytes;
   append(bytes, RedoLogFormat::checkedMagic, RedoLogFormat::magicSize);
   append(bytes, uuid.bytes, sizeof(uuid.bytes));
   appendValue(bytes, sequenceNumber);
   appendValue(bytes, crc32c(RedoLogFormat::crcSeed, bytes.data(), bytes.size()));
   return bytes;
}

// One run of the checked form around the payload.
inline Bytes framed(const Bytes& payload) {
   Bytes bytes;
   appendValue(bytes, static_cast<uint64_t>(payload.size()));
   appendValue(bytes, crc32c(RedoLogFormat::crcSeed, bytes.data(), bytes.size()));
   append(bytes, payload.data(), payload.size());
   appendValue(bytes, crc32c(RedoLogFormat::crcSeed, payload.data(), payload.size()));
   return bytes;
}

// The payloads of a checked log's runs, one after the other; a frame that does not check fails the test.
inline Bytes payloads(const Bytes& file) {
   Bytes result;
   for (size_t at = RedoLogFormat::checkedHeaderSize; at < file.size();) {
      uint64_t length = 0;
      if (file.size() - at < RedoLogFormat::runHeaderSize) {
         ADD_FAILURE() << "a frame is cut at " << at;
         break;
      }
      std::memcpy(&length, file.data() + at, sizeof(length));
      if (file.size() - at - RedoLogFormat::runHeaderSize < length + RedoLogFormat::runTrailerSize) {
         ADD_FAILURE() << "a run is cut at " << at;
         break;
      }
      Bytes payload(file.begin() + static_cast<std::ptrdiff_t>(at + RedoLogFormat::runHeaderSize),
         file.begin() + static_cast<std::ptrdiff_t>(at + RedoLogFormat::runHeaderSize + length));
      EXPECT_EQ(framed(payload), Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
         file.begin() + static_cast<std::ptrdiff_t>(at + RedoLogFormat::runHeaderSize + length + RedoLogFormat::runTrailerSize)));
      result.insert(result.end(), payload.begin(), payload.end());
      at += RedoLogFormat::runHeaderSize + length + RedoLogFormat::runTrailerSize;
   }
   return result;
}

inline Bytes readFile(const boost::filesystem::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const boost::filesystem::path& path, const Bytes& bytes) {
   std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
   out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes concat(Bytes a, const Bytes& b) {
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

inline UUID makeUUID(uint8_t seed) {
   UUID uuid;
   for (uint8_t i = 0; i < 16; ++i) uuid.bytes[i] = static_cast<uint8_t>(seed + i);
   return uuid;
}

// A read-write database with a redo log whose save hands the redo number it would record in its file to
// a function of the test instead of writing one.
class SaveWatchingDatabase final : public Database {
   public:
   SaveWatchingDatabase(LimitingTracker& tracker, uint32_t partitionCount, std::function<void(uint64_t)> onSave)
      : Database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, partitionCount), onSave(std::move(onSave)) {}

   protected:
   void writeAndCommit(uint64_t redoNumber) override { onSave(redoNumber); }

   private:
   std::function<void(uint64_t)> onSave;
};

// A read-write database that keeps a redo log beside a directory of the test, with tables of
// versioned integer rows, whose save records what it saved.
class RedoLogDatabase {
   public:
   explicit RedoLogDatabase(TransactionEnvironment& environment, uint32_t partitionCount = 1)
      : database(std::make_unique<SaveWatchingDatabase>(environment.tracker, partitionCount, [this](uint64_t number) {
           ++saves;
           savedSequenceNumber = number;
        })) {}
   // A prune job still running reaches the tables, which go first.
   ~RedoLogDatabase() { database->getTransactionManager().clearTransactions(); }
   RedoLogDatabase(const RedoLogDatabase&) = delete;
   RedoLogDatabase& operator=(const RedoLogDatabase&) = delete;

   // The table's rows in every partition.
   TestTable& table(uint32_t id) {
      auto& slot = tables[id];
      if (!slot) slot = std::make_unique<TestTable>(*database, id);
      return *slot;
   }
   RedoLog& log() { return *database->getRedoLog(); }
   std::string logPath() const { return (directory.path / "db.redo").string(); }
   void open(const UUID& uuid) { database->openOrCreateRedoLog(logPath(), false, uuid); }

   TemporaryDirectory directory;
   std::unique_ptr<Database> database;
   std::map<uint32_t, std::unique_ptr<TestTable>> tables;
   int saves = 0;
   uint64_t savedSequenceNumber = 0;
};

}
