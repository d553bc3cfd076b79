// Opening a redo log at database start: its header, the stale, due and foreign cases, and the two-pass replay of a due log.
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/log/RedoLog.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "rts/log/RedoLogReader.hpp"
#include "rts/log/RelationCode.hpp"

#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/log/RedoLog";

std::atomic<RedoLogDdlReplay*> ddlReplay{nullptr};

[[noreturn]] void throwCorrupted(const char* message) {
   throw RuntimeException(makeSqlstate("XX001"), LocalizedString(modulePath, message));
}

template <class T>
T load(const std::byte* at) {
   T value;
   std::memcpy(&value, at, sizeof(value));
   return value;
}

// A trace record of the replay while log_redo is on; fill adds its members.
template <class Fill>
void logReplay(const char* key, Fill&& fill) {
   if (!logRedo.get()) return;
   logging::Log log(logging::Level::trace, key);
   if (log.active) fill(log.writer());
}

void logReplay(const char* key) {
   logReplay(key, [](JSONWriter&) {});
}

// The fixed part of a header or an entry: the end of the file is the given failure, a failing
// read the fatal "read error".
bool readFixed(RedoLogReader& reader, void* into, uint64_t length) {
   try {
      return reader.read(into, length);
   } catch (const std::system_error& e) {
      RedoLog::failFatally("read error", &e);
   }
}

void readHeaderField(RedoLogReader& reader, void* into, uint64_t length, const char* atEnd) {
   if (!readFixed(reader, into, length)) RedoLog::failFatally(atEnd);
}

void readEntry(RedoLogReader& reader, void* into, uint64_t length, const char* corrupted) {
   if (!readFixed(reader, into, length)) throwCorrupted(corrupted);
}

// A payload of an entry: any failure is the entry's corruption.
void readPayload(RedoLogReader& reader, void* into, uint64_t length, const char* corrupted) {
   bool complete = false;
   try {
      complete = reader.read(into, length);
   } catch (const std::system_error&) {
   }
   if (!complete) throwCorrupted(corrupted);
}

// Sets the flag for a scope.
class ReplayingScope {
   public:
   explicit ReplayingScope(bool& flag) : flag(flag) { flag = true; }
   ~ReplayingScope() { flag = false; }
   ReplayingScope(const ReplayingScope&) = delete;
   ReplayingScope& operator=(const ReplayingScope&) = delete;

   private:
   bool& flag;
};

// The replay's state: the current relation of each kind with its code, carried across
// transactions, and buffers that only grow.
class Replayer {
   public:
   Replayer(RedoLogReader& reader, RedoLogTarget& target) : reader(reader), target(target) {}

   // The position after the last complete commit entry; start when there is none.
   uint64_t findLastCommit(uint64_t start);
   void apply(uint64_t start, uint64_t end);

   private:
   // Skips one entry; false when the file ends inside it.
   bool skipEntry(uint8_t tag, uint64_t& lastCommitEnd);
   bool skipData();
   // The next tag; false at the end of the file.
   bool peekOrEnd(uint8_t& tag);
   // The table's code with the entry point the data entries of the info entry call.
   template <class Entry>
   const RelationCode* lookUp(uint32_t relation, Entry RelationCode::*entry, const char* corrupted);
   Partition& partitionOf(uint64_t tupleId, uint32_t relation, const char* corrupted);
   uint64_t rowOf(uint64_t tupleId) const;
   // Reads an InsertInfo or DeleteInfo entry and returns its relation.
   uint32_t readInfoEntry(const char* tag, const char* corrupted);
   // Reads an Insert or Update entry, its bytes into tuple, and returns its tuple id; without
   // a current relation of its kind the entry is corrupted.
   uint64_t readDataEntry(const char* tag, bool hasRelation, const char* corrupted, const char* corruptedPayload);
   void applyInsert();
   void applyUpdate();
   void applyDelete();
   void applyDdl();

   RedoLogReader& reader;
   RedoLogTarget& target;
   uint32_t insertRelation = 0xFFFFFFFF;
   const RelationCode* insertCode = nullptr;
   uint32_t updateRelation = 0xFFFFFFFF;
   const RelationCode* updateCode = nullptr;
   std::vector<uint32_t> attributes;
   uint32_t deleteRelation = 0xFFFFFFFF;
   const RelationCode* deleteCode = nullptr;
   std::vector<std::byte> tuple;
   std::string record;
};

bool Replayer::skipData() {
   std::byte header[RedoLogFormat::dataHeaderSize];
   return readFixed(reader, header, sizeof(header)) && reader.skip(load<uint32_t>(header + 9));
}

bool Replayer::skipEntry(uint8_t tag, uint64_t& lastCommitEnd) {
   switch (static_cast<RedoLogTag>(tag)) {
      case RedoLogTag::InsertInfo: return reader.skip(RedoLogFormat::infoSize) && skipData();
      case RedoLogTag::Insert:
      case RedoLogTag::Update: return skipData();
      case RedoLogTag::UpdateInfo: {
         std::byte header[RedoLogFormat::updateInfoHeaderSize];
         return readFixed(reader, header, sizeof(header)) && reader.skip(load<uint32_t>(header + 5)) && skipData();
      }
      case RedoLogTag::DeleteInfo:
         return reader.skip(RedoLogFormat::infoSize) && reader.skip(RedoLogFormat::deleteSize);
      case RedoLogTag::Delete: return reader.skip(RedoLogFormat::deleteSize);
      case RedoLogTag::DDL: {
         std::byte header[RedoLogFormat::ddlHeaderSize];
         return readFixed(reader, header, sizeof(header)) && reader.skip(load<uint32_t>(header + 1));
      }
      case RedoLogTag::Commit:
         if (!reader.skip(RedoLogFormat::commitSize)) return false;
         lastCommitEnd = reader.position();
         return true;
   }
   throwCorrupted("unknown redo log tag");
}

uint64_t Replayer::findLastCommit(uint64_t start) {
   uint64_t lastCommitEnd = start;
   for (uint8_t tag; peekOrEnd(tag);)
      if (!skipEntry(tag, lastCommitEnd)) {
         logReplay("redologmaster-incomplete-transaction");
         break;
      }
   return lastCommitEnd;
}

bool Replayer::peekOrEnd(uint8_t& tag) {
   try {
      return reader.peek(tag);
   } catch (const std::system_error& e) {
      RedoLog::failFatally("read error", &e);
   }
}

template <class Entry>
const RelationCode* Replayer::lookUp(uint32_t relation, Entry RelationCode::*entry, const char* corrupted) {
   const RelationCode* code = target.findRelationCode(relation);
   if (!code || !(code->*entry)) throwCorrupted(corrupted);
   return code;
}

uint64_t Replayer::rowOf(uint64_t tupleId) const {
   uint32_t bits = target.getPartitionBits();
   return bits ? tupleId & (~uint64_t{0} >> bits) : tupleId;
}

Partition& Replayer::partitionOf(uint64_t tupleId, uint32_t relation, const char* corrupted) {
   uint32_t bits = target.getPartitionBits();
   Partition* partition = target.findPartition(bits ? tupleId >> (64 - bits) : 0, relation);
   if (!partition) throwCorrupted(corrupted);
   return *partition;
}

uint64_t Replayer::readDataEntry(const char* tag, bool hasRelation, const char* corrupted, const char* corruptedPayload) {
   std::byte header[RedoLogFormat::dataHeaderSize];
   readEntry(reader, header, sizeof(header), corrupted);
   if (!hasRelation) throwCorrupted(corrupted);
   uint64_t tupleId = load<uint64_t>(header + 1);
   uint32_t length = load<uint32_t>(header + 9);
   tuple.resize(length);
   readPayload(reader, tuple.data(), length, corruptedPayload);
   logReplay("redologmaster-replay-entry", [&](JSONWriter& writer) {
      writer.objectEntry("tag");
      writer.stringValue(tag);
      writer.objectEntry("tid");
      writer.uintValue(tupleId);
      writer.objectEntry("length");
      writer.uintValue(length);
   });
   return tupleId;
}

void Replayer::applyInsert() {
   uint64_t tupleId = readDataEntry("Insert", insertCode, "corrupted insert entry", "corrupted insert tuple");
   uint64_t row = rowOf(tupleId);
   insertCode->prepareInsert(partitionOf(tupleId, insertRelation, "corrupted insert entry"), row);
   // Preparing may have replaced the partition object.
   insertCode->insertUnversioned(partitionOf(tupleId, insertRelation, "corrupted insert entry"), row, tuple.data(), nullptr);
}

void Replayer::applyUpdate() {
   uint64_t tupleId = readDataEntry("Update", updateCode, "corrupted update entry", "corrupted update attributes");
   updateCode->updateAttributes(partitionOf(tupleId, updateRelation, "corrupted update entry"), rowOf(tupleId),
      attributes.data(), tuple.data(), nullptr);
}

void Replayer::applyDelete() {
   std::byte entry[RedoLogFormat::deleteSize];
   readEntry(reader, entry, sizeof(entry), "corrupted delete entry");
   if (!deleteCode) throwCorrupted("corrupted delete entry");
   uint64_t tupleId = load<uint64_t>(entry + 1);
   logReplay("redologmaster-replay-entry", [&](JSONWriter& writer) {
      writer.objectEntry("tag");
      writer.stringValue("Delete");
      writer.objectEntry("tid");
      writer.uintValue(tupleId);
   });
   deleteCode->removeUnversioned(partitionOf(tupleId, deleteRelation, "corrupted delete entry"), rowOf(tupleId));
}

void Replayer::applyDdl() {
   std::byte header[RedoLogFormat::ddlHeaderSize];
   readEntry(reader, header, sizeof(header), "corrupted ddl entry");
   record.resize(load<uint32_t>(header + 1));
   readPayload(reader, record.data(), record.size(), "corrupted ddl entry");
   RedoLogDdlReplay* handler = ddlReplay.load();
   // Skipping the entry would replay the rows of a catalog that never was.
   if (!handler)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "The redo log holds a DDL entry, but no DDL replay is installed."));
   handler->replay(target.getDatabase(), record);
}

uint32_t Replayer::readInfoEntry(const char* tag, const char* corrupted) {
   std::byte entry[RedoLogFormat::infoSize];
   readEntry(reader, entry, sizeof(entry), corrupted);
   auto relation = load<uint32_t>(entry + 1);
   logReplay("redologmaster-replay-entry", [&](JSONWriter& writer) {
      writer.objectEntry("tag");
      writer.stringValue(tag);
      writer.objectEntry("relation");
      writer.uintValue(relation);
   });
   return relation;
}

void Replayer::apply(uint64_t start, uint64_t end) {
   reader.seek(start);
   uint8_t tag;
   while (reader.position() != end && peekOrEnd(tag)) {
      switch (static_cast<RedoLogTag>(tag)) {
         case RedoLogTag::InsertInfo:
            insertRelation = readInfoEntry("InsertInfo", "corrupted insert info entry");
            insertCode = lookUp(insertRelation, &RelationCode::insertUnversioned, "corrupted insert info entry");
            if (!insertCode->prepareInsert) throwCorrupted("corrupted insert info entry");
            applyInsert();
            break;
         case RedoLogTag::Insert: applyInsert(); break;
         case RedoLogTag::UpdateInfo: {
            std::byte header[RedoLogFormat::updateInfoHeaderSize];
            readEntry(reader, header, sizeof(header), "corrupted update info entry");
            updateRelation = load<uint32_t>(header + 1);
            uint32_t listSize = load<uint32_t>(header + 5);
            logReplay("redologmaster-replay-entry", [&](JSONWriter& writer) {
               writer.objectEntry("tag");
               writer.stringValue("UpdateInfo");
               writer.objectEntry("relation");
               writer.uintValue(updateRelation);
               writer.objectEntry("attributes");
               writer.uintValue(listSize);
            });
            if (listSize % 4) throwCorrupted("corrupted update info entry");
            updateCode = lookUp(updateRelation, &RelationCode::updateAttributes, "corrupted update info entry");
            if (attributes.size() < listSize / 4) attributes.resize(listSize / 4);
            readPayload(reader, attributes.data(), listSize, "corrupted update context");
            applyUpdate();
            break;
         }
         case RedoLogTag::Update: applyUpdate(); break;
         case RedoLogTag::DeleteInfo:
            deleteRelation = readInfoEntry("DeleteInfo", "corrupted delete info entry");
            deleteCode = lookUp(deleteRelation, &RelationCode::removeUnversioned, "corrupted delete info entry");
            applyDelete();
            break;
         case RedoLogTag::Delete: applyDelete(); break;
         case RedoLogTag::DDL: applyDdl(); break;
         case RedoLogTag::Commit: {
            std::byte entry[RedoLogFormat::commitSize];
            readEntry(reader, entry, sizeof(entry), "corrupted commit entry");
            break;
         }
         default: throwCorrupted("unknown redo log tag");
      }
   }
}

}

void RedoLog::installDdlReplay(RedoLogDdlReplay* replay) noexcept { ddlReplay.store(replay); }

RedoLog::Found RedoLog::open(const UUID& expected) {
   RedoLogReader reader;
   if (!reader.open(path) || reader.size() == 0) return Found::NoLog;
   char magic[RedoLogFormat::magicSize];
   readHeaderField(reader, magic, sizeof(magic), "unable to read redo log header");
   if (std::memcmp(magic, RedoLogFormat::magic, sizeof(magic)) != 0) failFatally("not a redo log file");
   UUID uuid;
   readHeaderField(reader, uuid.bytes, sizeof(uuid.bytes), "unable to read databaseUUID");
   uint64_t number = 0;
   readHeaderField(reader, &number, sizeof(number), "unable to read redo log sequence number");
   // Checked before anything is applied: a log of another database must not touch this one.
   if (std::memcmp(uuid.bytes, expected.bytes, sizeof(uuid.bytes)) != 0) return Found::ForeignLog;
   databaseUUID = uuid;
   sequenceNumber = number;
   if (reader.size() == RedoLogFormat::headerSize) return Found::Log;
   uint64_t fileNumber = target->getRedoFileSequenceNumber();
   if (number == fileNumber) {
      reader.close();
      removeFile();
      return Found::Log;
   }
   if (number != fileNumber + 1) failFatally("unexpected redo log state, sequence number mismatch");
   if (target->sealsRuns()) openSealedRuns(reader);
   ReplayingScope scope(replaying);
   replay(reader);
   reader.close();
   target->saveReplayed();
   return Found::Log;
}

void RedoLog::openSealedRuns(RedoLogReader& reader) {
   std::vector<std::byte> header = headerBytes();
   std::vector<std::byte> plain = header;
   std::vector<std::byte> sealed;
   uint32_t length = 0;
   while (readFixed(reader, &length, sizeof(length))) {
      sealed.resize(length);
      // A run cut short ends the log: its commit never completed.
      if (!readFixed(reader, sealed.data(), length)) break;
      std::vector<std::byte> run;
      try {
         run = target->openRun(sealed.data(), sealed.size(), header.data(), header.size());
      } catch (const std::system_error&) {
         throwCorrupted("corrupted sealed redo log run");
      }
      plain.insert(plain.end(), run.begin(), run.end());
   }
   reader.usePlain(std::move(plain));
   reader.seek(header.size());
}

void RedoLog::replay(RedoLogReader& reader) {
   logging::Log(logging::Level::info, "redologmaster-replay-begin");
   logging::Log endRecord(logging::Level::info, "redologmaster-replay-end");
   logging::LogTimer timer(endRecord);
   uint64_t start = reader.position();
   Replayer replayer(reader, *target);
   logReplay("redologmaster-replay-find-last-commit");
   uint64_t end = replayer.findLastCommit(start);
   timer.endPhase("find-initial-commit");
   logReplay("redologmaster-replay-apply");
   replayer.apply(start, end);
   timer.endPhase("apply");
}

}
