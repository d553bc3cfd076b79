// The redo log file: its header, commit runs under the write mutex, reset after a save, closing, and the fatal ending.
#include "rts/log/RedoLog.hpp"

#include "infra/osdep/FileWriteback.hpp"
#include "infra/osdep/Filesystem.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "rts/log/RedoLogFormat.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <system_error>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/log/RedoLog";
constexpr const char* writeOperation = "File::write()";
// A run's payload is checksummed and written in slices of this size, and handed to the device
// whenever this much more was written.
constexpr uint64_t checksumSlice = uint64_t{1} << 20;
constexpr uint64_t writebackStretch = uint64_t{16} << 20;
// From this payload size on a helper takes the checksum while the slices are written: the writes, the kernel
// filling new page-cache pages, take several times as long, and the commit of a bulk load waits for both.
constexpr uint64_t checksumAlongsideLength = uint64_t{8} << 20;

std::atomic<RedoLog::FatalEnding> fatalEnding{nullptr};

void terminateProcess() { std::terminate(); }

}

RedoLog::RedoLog(std::unique_ptr<RedoLogTarget> target, GrowableFile::OnAllocate& onAllocate)
   : target(std::move(target)), file(onAllocate) {}

RedoLog::~RedoLog() = default;

RedoLog::FatalEnding RedoLog::setFatalEnding(FatalEnding ending) noexcept {
   FatalEnding previous = fatalEnding.exchange(ending);
   return previous ? previous : &terminateProcess;
}

void RedoLog::failFatally(const char* message, const std::exception* error) {
   {
      logging::Log log(logging::Level::fatal, "redolog-error");
      if (log.active) {
         std::string text = LocalizedString(modulePath, message).original();
         if (error) text += std::string(": ") + error->what();
         log.writer().objectEntry("msg");
         log.writer().stringValue(text);
      }
   }
   logging::flushLogger(std::chrono::milliseconds(5000));
   if (FatalEnding ending = fatalEnding.load()) ending();
   std::terminate();
}

void RedoLog::writeHeader(const UUID& uuid) {
   uint64_t number = target->getRedoFileSequenceNumber() + 1;
   try {
      // Rows and password verifiers: the owner's alone.
      file.create(path, false, AccessMode::ReadWrite, 0600);
      file.setSizeLimit(redoLogSizeLimit.get());
      std::byte header[RedoLogFormat::checkedHeaderSize];
      std::memcpy(header, RedoLogFormat::checkedMagic, RedoLogFormat::magicSize);
      std::memcpy(header + RedoLogFormat::magicSize, uuid.bytes, RedoLogFormat::uuidSize);
      std::memcpy(header + RedoLogFormat::magicSize + RedoLogFormat::uuidSize, &number, sizeof(number));
      uint32_t crc = crc32c(RedoLogFormat::crcSeed, header, RedoLogFormat::headerSize);
      std::memcpy(header + RedoLogFormat::headerSize, &crc, sizeof(crc));
      write(header, sizeof(header));
      // The new file and its header reach the disk before any commit relies on them.
      file.flushData();
      filesystem::syncDirectory(boost::filesystem::path(path).parent_path());
   } catch (...) {
      // A log without its whole header takes no commits.
      try {
         file.close();
      } catch (const std::system_error&) {
      }
      throw;
   }
   databaseUUID = uuid;
   sequenceNumber = number;
   form = 2;
   writtenEnd = RedoLogFormat::checkedHeaderSize;
}

void RedoLog::create(const std::string& newPath, const UUID& uuid) {
   path = newPath;
   try {
      writeHeader(uuid);
   } catch (const std::system_error& e) {
      failFatally("unable to create redo log", &e);
   }
}

RedoLog::Found RedoLog::openOrCreate(const std::string& newPath, const UUID& uuid) {
   path = newPath;
   try {
      Found found = open(uuid);
      if (found == Found::Log) writeHeader(databaseUUID);
      return found;
   } catch (const std::system_error& e) {
      failFatally("unable to open redo log", &e);
   }
}

void RedoLog::endGeneration() {
   std::unique_lock lock(syncMutex);
   syncDone.wait(lock, [&] { return !syncing; });
   ++generation;
   durableOffset = 0;
   syncDone.notify_all();
}

void RedoLog::close() {
   endGeneration();
   try {
      if (file.isOpen()) file.flushData();
      file.close();
   } catch (const std::system_error& e) {
      failFatally("closing redo log failed", &e);
   }
}

void RedoLog::awaitDurable(RunEnd end) {
   if (redoLogRiskLosingCommits.get()) return;
   std::unique_lock lock(syncMutex);
   while (end.generation == generation && durableOffset < end.offset) {
      if (syncing) {
         syncDone.wait(lock);
         continue;
      }
      // This commit syncs for every run written so far; the others wait for it.
      syncing = true;
      uint64_t syncedGeneration = generation;
      lock.unlock();
      uint64_t target = writtenEnd.load();
      try {
         file.flushData();
      } catch (const std::system_error& e) {
         failFatally("syncing redo log failed", &e);
      }
      lock.lock();
      syncing = false;
      if (syncedGeneration == generation) durableOffset = std::max(durableOffset, target);
      syncDone.notify_all();
   }
}

void RedoLog::removeFile() {
   bool removed = false;
   try {
      removed = filesystem::remove(path);
   } catch (const std::system_error& e) {
      failFatally("unable to remove redo log", &e);
   }
   // The log must have been there: a missing one means another hand is in the file.
   if (!removed) failFatally("unable to remove redo log");
}

void RedoLog::reset() {
   close();
   removeFile();
   if (replaying) return;
   // The saved file holds every commit, so a new log that cannot be made durable loses nothing:
   // the save reports it, and commits find no open log until the next start makes one.
   try {
      writeHeader(databaseUUID);
   } catch (const std::system_error& e) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Starting a new redo log after the save failed."), e);
   }
}

void RedoLog::write(const void* bytes, uint64_t length) {
   file.checkSizeLimit(length, writeOperation, GrowableFile::atEnd);
   file.write(bytes, length);
}

void RedoLog::truncateTo(uint64_t size) {
   try {
      file.truncate(size);
      file.seek(size);
   } catch (const std::system_error& e) {
      // A partial run that stays would be read as the start of the next one.
      failFatally("unable to truncate redo log", &e);
   }
}

std::vector<std::byte> RedoLog::headerBytes() const {
   std::vector<std::byte> header(RedoLogFormat::headerSize);
   std::memcpy(header.data(), form == 1 ? RedoLogFormat::magic : RedoLogFormat::checkedMagic, RedoLogFormat::magicSize);
   std::memcpy(header.data() + RedoLogFormat::magicSize, databaseUUID.bytes, RedoLogFormat::uuidSize);
   std::memcpy(header.data() + RedoLogFormat::magicSize + RedoLogFormat::uuidSize, &sequenceNumber,
      sizeof(sequenceNumber));
   return header;
}

void RedoLog::checkRoom(uint64_t runSize) {
   std::lock_guard lock(writeMutex);
   if (!file.isOpen())
      throw RuntimeException(makeSqlstate("55000"), LocalizedString(modulePath, "The redo log is not open."));
   runSize += RedoLogFormat::runHeaderSize + RedoLogFormat::runTrailerSize;
   file.checkSizeLimit(runSize, writeOperation, GrowableFile::atEnd);
}

RedoLog::RunEnd RedoLog::writeRun(const RedoLogBuffer& buffer) {
   std::lock_guard lock(writeMutex);
   if (!file.isOpen())
      throw RuntimeException(makeSqlstate("55000"), LocalizedString(modulePath, "The redo log is not open."));
   struct Piece {
      const void* bytes;
      uint64_t length;
   };
   std::vector<Piece> payload;
   for (const RedoLogBuffer::Chunk* chunk = &buffer.getFirstChunk(); chunk; chunk = chunk->next)
      payload.push_back({chunk->data(), static_cast<uint64_t>(chunk->fill - chunk->data())});
   // A sealed run's payload is the entries sealed as one.
   std::vector<std::byte> sealed;
   if (target->sealsRuns()) {
      std::vector<std::byte> plain;
      for (const Piece& piece : payload) {
         auto* bytes = static_cast<const std::byte*>(piece.bytes);
         plain.insert(plain.end(), bytes, bytes + piece.length);
      }
      std::vector<std::byte> header = headerBytes();
      sealed = target->sealRun(plain.data(), plain.size(), header.data(), header.size());
      payload = {{sealed.data(), sealed.size()}};
   }
   uint64_t payloadLength = 0;
   for (const Piece& piece : payload) payloadLength += piece.length;
   std::byte frame[RedoLogFormat::runHeaderSize];
   std::memcpy(frame, &payloadLength, sizeof(payloadLength));
   uint32_t frameCrc = crc32c(RedoLogFormat::crcSeed, frame, sizeof(payloadLength));
   std::memcpy(frame + sizeof(payloadLength), &frameCrc, sizeof(frameCrc));
   uint64_t runSize = sizeof(frame) + payloadLength + RedoLogFormat::runTrailerSize;
   uint64_t start = 0;
   bool started = false;
   try {
      start = file.getSize();
      file.checkSizeLimit(runSize, writeOperation, GrowableFile::atEnd);
      started = true;
      write(frame, sizeof(frame));
      // The payload's checksum is taken slice by slice just before each slice is written, while
      // the slice is still in the processor's cache (a large run's by a helper alongside the writes);
      // the device starts on what was written while the rest follows, so that the commit's wait for
      // durability finds little left to do.
      uint64_t written = start + sizeof(frame);
      uint64_t handedOver = start;
      uint32_t payloadCrc = RedoLogFormat::crcSeed;
      // Waited for on every way out (the future of std::async blocks in its destructor): the helper reads the
      // buffer, which the caller frees after a failure.
      std::future<uint32_t> checksum;
      if (payloadLength >= checksumAlongsideLength) {
         try {
            checksum = std::async(std::launch::async, [&payload] {
               uint32_t crc = RedoLogFormat::crcSeed;
               for (const Piece& piece : payload) crc = crc32c(crc, piece.bytes, piece.length);
               return crc;
            });
         } catch (const std::system_error&) {
            // Without a thread the slices are checksummed as they are written.
         }
      }
      for (const Piece& piece : payload) {
         auto* bytes = static_cast<const std::byte*>(piece.bytes);
         for (uint64_t done = 0; done < piece.length;) {
            uint64_t slice = std::min(piece.length - done, checksumSlice);
            if (!checksum.valid()) payloadCrc = crc32c(payloadCrc, bytes + done, slice);
            write(bytes + done, slice);
            done += slice;
            written += slice;
            if (written - handedOver >= writebackStretch) {
               startWriteback(file, handedOver, written - handedOver);
               handedOver = written;
            }
         }
      }
      if (checksum.valid()) payloadCrc = checksum.get();
      write(&payloadCrc, sizeof(payloadCrc));
      // A small run, the usual one, leaves it all to the sync.
      if (handedOver != start) startWriteback(file, handedOver, start + runSize - handedOver);
   } catch (const std::system_error& e) {
      if (started) truncateTo(start);
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Writing to the redo log failed."), e);
   } catch (...) {
      if (started) truncateTo(start);
      throw;
   }
   writtenEnd = start + runSize;
   std::lock_guard syncLock(syncMutex);
   return {generation, start + runSize};
}

}
