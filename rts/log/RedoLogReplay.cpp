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
#include "rts/database/storage/Crc32c.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <utility>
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
   // Whether the last entry applied was a commit.
   bool endedWithCommit() const { return lastTag == static_cast<uint8_t>(RedoLogTag::Commit); }
   // Hands every table partition whose rows the replay wrote or deleted to the target, once.
   void reportReplayedPartitions();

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
   // The partition that the high bits of the tuple id name.
   uint64_t partitionNumberOf(uint64_t tupleId) const;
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
   // Counts a replayed row of the table; countReplayedRows hands the counts to the target.
   void noteRow(uint32_t relation);
   void countReplayedRows();
   // Notes the table partition of the tuple id's row.
   void notePartition(uint64_t tupleId, uint32_t relation);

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
   // Rows inserted or updated per table since the last count was handed on.
   std::vector<std::pair<uint32_t, uint64_t>> replayedRows;
   // The (partition, table) pairs whose rows were written or deleted.
   std::set<std::pair<uint64_t, uint32_t>> replayedPartitions;
   std::pair<uint64_t, uint32_t> lastNoted{~uint64_t{0}, 0};
   uint8_t lastTag = 0;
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
   for (uint8_t tag; peekOrEnd(tag);) {
      // The first form has no checksums: what does not parse after the last commit (the zeroes a
      // power loss leaves) is its tail, as an incomplete transaction is.
      if (tag < static_cast<uint8_t>(RedoLogTag::InsertInfo) || tag > static_cast<uint8_t>(RedoLogTag::Commit) ||
         !skipEntry(tag, lastCommitEnd)) {
         logReplay("redologmaster-incomplete-transaction");
         break;
      }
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

uint64_t Replayer::partitionNumberOf(uint64_t tupleId) const {
   uint32_t bits = target.getPartitionBits();
   return bits ? tupleId >> (64 - bits) : 0;
}

Partition& Replayer::partitionOf(uint64_t tupleId, uint32_t relation, const char* corrupted) {
   Partition* partition = target.findPartition(partitionNumberOf(tupleId), relation);
   if (!partition) throwCorrupted(corrupted);
   return *partition;
}

uint64_t Replayer::readDataEntry(const char* tag, bool hasRelation, const char* corrupted, const char* corruptedPayload) {
   std::byte header[RedoLogFormat::dataHeaderSize];
   readEntry(reader, header, sizeof(header), corrupted);
   if (!hasRelation) throwCorrupted(corrupted);
   uint64_t tupleId = load<uint64_t>(header + 1);
   uint32_t length = load<uint32_t>(header + 9);
   // Checked before the buffer grows: a damaged length must not allocate gigabytes.
   if (length > reader.remaining()) throwCorrupted(corruptedPayload);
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
   noteRow(insertRelation);
   notePartition(tupleId, insertRelation);
}

void Replayer::notePartition(uint64_t tupleId, uint32_t relation) {
   std::pair<uint64_t, uint32_t> noted{partitionNumberOf(tupleId), relation};
   // Rows come in runs of one table and partition: the set is asked once a run.
   if (noted == lastNoted) return;
   lastNoted = noted;
   replayedPartitions.insert(noted);
}

void Replayer::reportReplayedPartitions() {
   for (const auto& [partition, relation] : replayedPartitions) target.replayedInto(partition, relation);
   replayedPartitions.clear();
   lastNoted = {~uint64_t{0}, 0};
}

void Replayer::noteRow(uint32_t relation) {
   if (replayedRows.empty() || replayedRows.back().first != relation) replayedRows.emplace_back(relation, 0);
   ++replayedRows.back().second;
}

void Replayer::countReplayedRows() {
   for (const auto& [relation, rows] : replayedRows) target.countReplayedRows(relation, rows);
   replayedRows.clear();
}

void Replayer::applyUpdate() {
   uint64_t tupleId = readDataEntry("Update", updateCode, "corrupted update entry", "corrupted update attributes");
   updateCode->updateAttributes(partitionOf(tupleId, updateRelation, "corrupted update entry"), rowOf(tupleId),
      attributes.data(), tuple.data(), nullptr);
   noteRow(updateRelation);
   notePartition(tupleId, updateRelation);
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
   notePartition(tupleId, deleteRelation);
}

void Replayer::applyDdl() {
   std::byte header[RedoLogFormat::ddlHeaderSize];
   readEntry(reader, header, sizeof(header), "corrupted ddl entry");
   if (load<uint32_t>(header + 1) > reader.remaining()) throwCorrupted("corrupted ddl entry");
   record.resize(load<uint32_t>(header + 1));
   readPayload(reader, record.data(), record.size(), "corrupted ddl entry");
   // The counts belong to the tables as they are before the statement changes them.
   countReplayedRows();
   RedoLogDdlReplay* handler = ddlReplay.load();
   // Skipping the entry would replay the rows of a catalog that never was.
   if (!handler)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "The redo log holds a DDL entry, but no DDL replay is installed."));
   handler->replay(target.getDatabase(), record);
   // The statement may have replaced the code of the tables it changed: a data entry after it
   // names its table again in an info entry, and one that does not is corrupted.
   insertCode = updateCode = deleteCode = nullptr;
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
      lastTag = tag;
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
            if (listSize % 4 || listSize > reader.remaining()) throwCorrupted("corrupted update info entry");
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
   countReplayedRows();
}

}

void RedoLog::installDdlReplay(RedoLogDdlReplay* replay) noexcept { ddlReplay.store(replay); }

std::optional<RedoLog::Header> RedoLog::readHeader(RedoLogReader& reader, const std::string& path) {
   // A log is made with its whole header, synced, before any commit goes into it: one cut inside
   // its header is a crash while it was made and holds nothing.
   auto headerCut = [&]() -> std::optional<Header> {
      logging::Log log(logging::Level::warning, "redolog-header-cut");
      if (log.active) {
         log.writer().objectEntry("file");
         log.writer().stringValue(path);
         log.writer().objectEntry("bytes");
         log.writer().uintValue(reader.size());
      }
      return std::nullopt;
   };
   Header header;
   char magic[RedoLogFormat::magicSize];
   if (!readFixed(reader, magic, sizeof(magic))) return headerCut();
   if (std::memcmp(magic, RedoLogFormat::magic, sizeof(magic)) == 0) header.form = 1;
   else if (std::memcmp(magic, RedoLogFormat::checkedMagic, sizeof(magic)) == 0) header.form = 2;
   else throwDamaged(path, 0, "it is not a redo log");
   if (!readFixed(reader, header.uuid.bytes, sizeof(header.uuid.bytes)) ||
       !readFixed(reader, &header.sequenceNumber, sizeof(header.sequenceNumber)))
      return headerCut();
   header.size = RedoLogFormat::headerSize;
   if (header.form == 2) {
      uint32_t crc = 0;
      if (!readFixed(reader, &crc, sizeof(crc))) return headerCut();
      std::byte bytes[RedoLogFormat::headerSize];
      std::memcpy(bytes, magic, sizeof(magic));
      std::memcpy(bytes + sizeof(magic), header.uuid.bytes, sizeof(header.uuid.bytes));
      std::memcpy(bytes + sizeof(magic) + sizeof(header.uuid.bytes), &header.sequenceNumber, sizeof(header.sequenceNumber));
      if (crc32c(RedoLogFormat::crcSeed, bytes, sizeof(bytes)) != crc) throwDamaged(path, 0, "its header fails its checksum");
      header.size = RedoLogFormat::checkedHeaderSize;
   }
   return header;
}

RedoLog::Found RedoLog::open(const UUID& expected) {
   RedoLogReader reader;
   if (!reader.open(path) || reader.size() == 0) return Found::NoLog;
   std::optional<Header> header = readHeader(reader, path);
   if (!header) return Found::NoLog;
   form = header->form;
   // Checked before anything is applied: a log of another database must not touch this one.
   if (std::memcmp(header->uuid.bytes, expected.bytes, sizeof(expected.bytes)) != 0) return Found::ForeignLog;
   databaseUUID = header->uuid;
   sequenceNumber = header->sequenceNumber;
   if (reader.size() == header->size) return Found::Log;
   uint64_t fileNumber = target->getRedoFileSequenceNumber();
   if (sequenceNumber == fileNumber) {
      reader.close();
      removeFile();
      return Found::Log;
   }
   if (sequenceNumber != fileNumber + 1) throwOtherSave(path, sequenceNumber, fileNumber);
   ReplayingScope scope(replaying);
   if (form == 2) {
      replayCheckedRuns(reader);
   } else {
      if (target->sealsRuns()) openSealedRuns(reader);
      replay(reader);
   }
   reader.close();
   target->saveReplayed();
   return Found::Log;
}

bool RedoLog::check(const std::string& path, const UUID& uuid, uint64_t redoFileSequenceNumber) {
   RedoLogReader reader;
   if (!reader.open(path) || reader.size() == 0) return false;
   std::optional<Header> header = readHeader(reader, path);
   if (!header) return false;
   if (std::memcmp(header->uuid.bytes, uuid.bytes, sizeof(uuid.bytes)) != 0)
      throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "database and redo log mismatch"));
   if (reader.size() == header->size || header->sequenceNumber == redoFileSequenceNumber) return false;
   if (header->sequenceNumber != redoFileSequenceNumber + 1) throwOtherSave(path, header->sequenceNumber, redoFileSequenceNumber);
   // The entries of the older form carry no checksums: what opening them would find shows only
   // when they are applied.
   if (header->form == 2) return !checkRuns(reader, path).empty();
   return true;
}

void RedoLog::throwOtherSave(const std::string& path, uint64_t logSequence, uint64_t fileSequence) {
   // Replaying it would apply commits to a state they were not made on; removing it could lose the only copy of
   // commits the database file lacks. Both stay as they are.
   throw RuntimeException(makeSqlstate("58030"),
      LocalizedString(modulePath,
         "The redo log {0} does not belong to the save of the database file beside it: the log has sequence "
         "number {1}, the file {2}, and a log is replayed only onto the file whose number is one below its own. "
         "Neither was changed; move the log away (or put back the database file of its save) to open the database.",
         path, std::to_string(logSequence), std::to_string(fileSequence)));
}

void RedoLog::throwDamaged(const std::string& path, uint64_t offset, const std::string& what) {
   throw RuntimeException(makeSqlstate("XX001"),
      LocalizedString(modulePath, "The redo log {0} is damaged at offset {1}: {2}", path, std::to_string(offset), what));
}

void RedoLog::logTailCut(const std::string& path, uint64_t offset, uint64_t bytes, const std::string& held) {
   logging::Log log(logging::Level::warning, "redolog-tail-cut");
   if (!log.active) return;
   log.writer().objectEntry("msg");
   log.writer().stringValue("The redo log ends in " + held + ", which is dropped");
   log.writer().objectEntry("file");
   log.writer().stringValue(path);
   log.writer().objectEntry("offset");
   log.writer().uintValue(offset);
   log.writer().objectEntry("bytes");
   log.writer().uintValue(bytes);
}

namespace {

// Whether every byte from the reader's position to the end is zero.
bool zeroToEnd(RedoLogReader& reader) {
   std::byte chunk[4096];
   while (uint64_t n = std::min<uint64_t>(sizeof(chunk), reader.remaining())) {
      if (!readFixed(reader, chunk, n)) return false;
      for (uint64_t i = 0; i < n; ++i)
         if (chunk[i] != std::byte{0}) return false;
   }
   return true;
}

}

std::vector<RedoLog::Run> RedoLog::checkRuns(RedoLogReader& reader, const std::string& path) {
   std::vector<Run> runs;
   uint64_t size = reader.size();
   std::vector<std::byte> chunk(65536);
   for (uint64_t at = reader.position(); at < size;) {
      // Only the last run can be incomplete: runs are written one after the other, and a commit
      // returns only once its run is on the disk.
      if (size - at < RedoLogFormat::runHeaderSize) {
         logTailCut(path, at, size - at, "a run's frame cut short (its write ended before its commit returned)");
         break;
      }
      std::byte frame[RedoLogFormat::runHeaderSize];
      reader.seek(at);
      readFixed(reader, frame, sizeof(frame));
      uint64_t length = load<uint64_t>(frame);
      if (crc32c(RedoLogFormat::crcSeed, frame, sizeof(length)) != load<uint32_t>(frame + sizeof(length))) {
         reader.seek(at);
         if (!zeroToEnd(reader)) throwDamaged(path, at, "a run's length fails its checksum");
         logTailCut(path, at, size - at, "zeros (what a power loss leaves after the last write)");
         break;
      }
      uint64_t rest = size - at - RedoLogFormat::runHeaderSize;
      if (length == 0 || length > rest || rest - length < RedoLogFormat::runTrailerSize) {
         if (length == 0) throwDamaged(path, at, "a run is empty");
         logTailCut(path, at, size - at,
            "a run of " + std::to_string(length) + " bytes cut short (its write ended before its commit returned)");
         break;
      }
      uint32_t crc = RedoLogFormat::crcSeed;
      for (uint64_t left = length; left;) {
         uint64_t n = std::min<uint64_t>(left, chunk.size());
         readFixed(reader, chunk.data(), n);
         crc = crc32c(crc, chunk.data(), n);
         left -= n;
      }
      uint32_t stored = 0;
      readFixed(reader, &stored, sizeof(stored));
      uint64_t next = at + RedoLogFormat::runHeaderSize + length + RedoLogFormat::runTrailerSize;
      if (crc != stored) {
         // The last run may have been torn by the crash that ended its write; one before it was whole.
         if (next != size) throwDamaged(path, at, "a run fails its checksum");
         logTailCut(path, at, size - at,
            "a whole run of " + std::to_string(length) +
               " bytes that fails its checksum (a torn write, or damage to a commit that may have been acknowledged)");
         break;
      }
      runs.push_back({at, length});
      at = next;
   }
   return runs;
}

void RedoLog::replayCheckedRuns(RedoLogReader& reader) {
   logging::Log(logging::Level::info, "redologmaster-replay-begin");
   logging::Log endRecord(logging::Level::info, "redologmaster-replay-end");
   logging::LogTimer timer(endRecord);
   // Every frame is checked before anything is applied: damage before the tail opens nothing.
   std::vector<Run> runs = checkRuns(reader, path);
   timer.endPhase("check-runs");
   if (target->sealsRuns()) {
      std::vector<std::byte> header = headerBytes();
      std::vector<std::byte> plain = header;
      std::vector<std::byte> sealed;
      for (const Run& run : runs) {
         sealed.resize(run.length);
         reader.seek(run.offset + RedoLogFormat::runHeaderSize);
         readFixed(reader, sealed.data(), run.length);
         std::vector<std::byte> opened;
         try {
            opened = target->openRun(sealed.data(), sealed.size(), header.data(), header.size());
         } catch (const std::system_error&) {
            throwDamaged(path, run.offset, "a sealed run does not open");
         }
         plain.insert(plain.end(), opened.begin(), opened.end());
      }
      reader.usePlain(std::move(plain));
      reader.seek(header.size());
      Replayer replayer(reader, *target);
      replayer.apply(reader.position(), reader.size());
      if (reader.position() != reader.size() || (!runs.empty() && !replayer.endedWithCommit()))
         throwDamaged(path, runs.empty() ? 0 : runs.back().offset, "a run does not end with its commit");
      timer.endPhase("apply");
      replayer.reportReplayedPartitions();
      timer.endPhase("replayed-partitions");
      return;
   }
   Replayer replayer(reader, *target);
   for (const Run& run : runs) {
      uint64_t begin = run.offset + RedoLogFormat::runHeaderSize;
      reader.limit(begin + run.length);
      try {
         replayer.apply(begin, begin + run.length);
      } catch (const RuntimeException& e) {
         if (e.state != makeSqlstate("XX001")) throw;
         throwDamaged(path, run.offset, e.message.original());
      }
      if (reader.position() != begin + run.length || !replayer.endedWithCommit())
         throwDamaged(path, run.offset, "a run does not end with its commit");
   }
   reader.limit(UINT64_MAX);
   timer.endPhase("apply");
   replayer.reportReplayedPartitions();
   timer.endPhase("replayed-partitions");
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
   if (end < reader.size())
      logTailCut(path, end, reader.size() - end, "bytes after the last commit entry that complete no transaction");
   timer.endPhase("find-initial-commit");
   logReplay("redologmaster-replay-apply");
   replayer.apply(start, end);
   timer.endPhase("apply");
   replayer.reportReplayedPartitions();
   timer.endPhase("replayed-partitions");
}

}
