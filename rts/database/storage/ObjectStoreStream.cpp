// The stored-object encoding: writes with their batched checksum and finishing, bounded reads.
#include "rts/database/storage/ObjectStoreStream.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace norda {

namespace {

// Checksumming waits for more than this many bytes so that the CRC instruction runs on long ranges.
constexpr uint64_t checksumBatch = 8192;
// Space for the checksum behind the payload. size and end leave it out, so the remaining space
// never includes it.
constexpr uint64_t trailerSize = 4;
// Large blocks pass the staging buffer in pieces of at most this size.
constexpr uint64_t directPieceLimit = uint64_t{1} << 30;

}

// In Compute mode data must have 4 bytes beyond size, because finish() puts the trailer at end.
// The action is exchanged for nullptr since a moved-from std::function is left in an unspecified
// state. end and checksumStart are computed from position, so position has to be declared before
// them.
ObjectStoreWriter::ObjectStoreWriter(void* data, uint64_t size, uint32_t seed, ChecksumMode mode, FlushAction&& flushAction)
   : seed(seed), checksum(seed), mode(mode), position(static_cast<uint8_t*>(data)), end(position + size), size(size),
     checksumStart(position), flush(std::exchange(flushAction, nullptr)) {}

ObjectStoreWriter::ObjectStoreWriter(uint64_t size, uint32_t seed, ChecksumMode mode, FlushAction&& flushAction)
   : seed(seed), checksum(seed), ownedBuffer(size + trailerSize), mode(mode), position(ownedBuffer.data()),
     end(position + size), size(size), checksumStart(position), flush(std::exchange(flushAction, nullptr)) {}

// position, end and checksumStart stay valid, because moving a vector hands over its storage
// without relocating it. The source is left with no action and mode None, so its destructor writes
// and flushes nothing.
ObjectStoreWriter::ObjectStoreWriter(ObjectStoreWriter&& other) noexcept
   : seed(std::exchange(other.seed, 0)), checksum(std::exchange(other.checksum, 0)),
     ownedBuffer(std::move(other.ownedBuffer)), mode(std::exchange(other.mode, ChecksumMode::None)),
     position(std::exchange(other.position, nullptr)), end(std::exchange(other.end, nullptr)),
     size(std::exchange(other.size, 0)), checksumStart(std::exchange(other.checksumStart, nullptr)),
     flush(std::exchange(other.flush, nullptr)) {
   other.ownedBuffer.clear();
}

ObjectStoreWriter& ObjectStoreWriter::operator=(ObjectStoreWriter&& other) noexcept {
   if (this == &other) return *this;
   // Drops the buffer and the action of this writer without a trailer or a flush. Call finish()
   // first if its content is to be kept.
   release();
   seed = std::exchange(other.seed, 0);
   checksum = std::exchange(other.checksum, 0);
   ownedBuffer = std::move(other.ownedBuffer);
   other.ownedBuffer.clear();
   mode = std::exchange(other.mode, ChecksumMode::None);
   position = std::exchange(other.position, nullptr);
   end = std::exchange(other.end, nullptr);
   size = std::exchange(other.size, 0);
   checksumStart = std::exchange(other.checksumStart, nullptr);
   flush = std::exchange(other.flush, nullptr);
   return *this;
}

// Destructors are noexcept by default, but finish() reports trailer faults and errors of the flush
// action by throwing.
ObjectStoreWriter::~ObjectStoreWriter() noexcept(false) { finish(); }

// Constructs an inert writer in raw storage, to be paired with destroy(). No destructor runs for a
// writer that already lives there.
void ObjectStoreWriter::init(ObjectStoreWriter& writer) noexcept { new (&writer) ObjectStoreWriter(nullptr, 0, 0, ChecksumMode::None, nullptr); }

void ObjectStoreWriter::destroy(ObjectStoreWriter& writer) { writer.~ObjectStoreWriter(); }

void ObjectStoreWriter::release() noexcept {
   flush = nullptr;
   // Swapping with an empty vector frees the memory; clear() would keep the capacity.
   std::vector<uint8_t>().swap(ownedBuffer);
}

void ObjectStoreWriter::finish() {
   // The buffer and the flush action go on every way out, also when the trailer faults.
   struct Release {
      ObjectStoreWriter& writer;
      ~Release() { writer.release(); }
   } releaseOnExit{*this};
   // Makes the checksum cover the full size, including a tail that was never written and is taken
   // as it stands in the buffer.
   position = end;
   if (mode == ChecksumMode::Compute) {
      std::string reason;
      try {
         runTranslatingSEH([this] {
            foldChecksum();
            uint8_t trailer[trailerSize];
            // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
            for (unsigned i = 0; i < trailerSize; ++i) trailer[i] = static_cast<uint8_t>(checksum >> (8 * i));
            std::memcpy(end, trailer, trailerSize);
         });
      } catch (const signal_error& error) {
         reason = error.what();
         throw RuntimeException(makeSqlstate("58030"),
            LocalizedString("rts/database/storage/ObjectStoreWriter", "I/O error: {0}", reason));
      }
   }
   // The action gets the payload without the trailer, while an owned buffer is still alive. It is
   // not reached when the trailer could not be written.
   if (flush) flush(end - size, size);
}

void ObjectStoreWriter::reserve(uint64_t n) const {
   if (n > getRemainingSpace())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("rts/database/ObjectStoreWriter", "chunk overrun"));
}

void ObjectStoreWriter::foldChecksum() noexcept {
   // The CRC continues from its previous value, so folding in pieces gives the same result as one
   // pass over all the bytes.
   checksum = crc32c(checksum, checksumStart, static_cast<size_t>(position - checksumStart));
   checksumStart = position;
}

void ObjectStoreWriter::updateChecksum() noexcept {
   if (mode != ChecksumMode::Compute) return;
   // 8192 waiting bytes are left alone and 8193 are folded. A full buffer is folded whatever the
   // amount, so that no rest stays behind.
   if (position == end || static_cast<uint64_t>(position - checksumStart) > checksumBatch) foldChecksum();
}

void ObjectStoreWriter::write(const void* bytes, uint64_t n) {
   reserve(n);
   // The test allows a null source for an empty write.
   if (n) std::memcpy(position, bytes, n);
   position += n;
   updateChecksum();
}

void ObjectStoreWriter::write32(uint32_t value) {
   uint8_t bytes[4];
   // Shifting fixes the stored order as little-endian on any host.
   for (unsigned i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
   write(bytes, sizeof(bytes));
}

void ObjectStoreWriter::write64(uint64_t value) {
   uint8_t bytes[8];
   for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
   write(bytes, sizeof(bytes));
}

void ObjectStoreWriter::writeBool(bool value) {
   uint8_t byte = value ? 1 : 0;
   write(&byte, 1);
}

void ObjectStoreWriter::writeString(const std::string& value) {
   // Covers length and bytes together, so that an overrun does not leave a length without its
   // string. "abc" needs 7 bytes.
   reserve(4 + static_cast<uint64_t>(value.size()));
   write32(static_cast<uint32_t>(value.size()));
   write(value.data(), value.size());
}

void ObjectStoreWriter::writeZero(uint64_t n) {
   if (n == 0) return;
   reserve(n);
   std::memset(position, 0, n);
   position += n;
   updateChecksum();
}

void ObjectStoreWriter::writeStringChunk(const RuntimeString* strings, uint64_t count) {
   // Reserved for the whole chunk, so that it is written completely or not at all. Strings of 3
   // and 20 bytes need 8 + 23 = 31.
   reserve(stringChunkWrittenSize(strings, count));
   for (uint64_t i = 0; i < count; ++i) {
      write32(strings[i].length());
      write(strings[i].data(), strings[i].length());
   }
}

uint64_t ObjectStoreWriter::stringChunkWrittenSize(const RuntimeString* strings, uint64_t count) noexcept {
   uint64_t total = 4 * count;
   for (uint64_t i = 0; i < count; ++i) total += strings[i].length();
   return total;
}

void ObjectStoreWriter::padWithZero() noexcept {
   std::memset(position, 0, getRemainingSpace());
   // No checksum update here: checksumStart stays behind, and the zeros are folded in by
   // getChecksum() or finish().
   position = end;
}

void ObjectStoreWriter::writeSigSafe(const void* bytes, uint64_t n, const StorageIdentifier& destination) {
   reserve(n);
   runGuardedStorageAccess(destination, [&] { std::memcpy(position, bytes, n); });
   // position moves only after the guarded copy, so a copy that throws leaves the writer where it
   // was.
   position += n;
   updateChecksum();
}

uint32_t ObjectStoreWriter::getChecksum() noexcept {
   // Folds only under the batch rule, so the result may lag by up to 8192 bytes until the buffer
   // is full. Without Compute it stays at the seed.
   updateChecksum();
   return checksum;
}

void ObjectStoreReader::require(uint64_t n) const {
   if (n > remainingBytes)
      throw RuntimeException(makeSqlstate("58030"), LocalizedString("rts/database/ObjectStoreReader", "chunk overrun"));
}

void ObjectStoreReader::read(void* destination, uint64_t n) {
   require(n);
   if (n) std::memcpy(destination, current, n);
   advance(n);
}

void ObjectStoreReader::advance(uint64_t n) {
   require(n);
   current = static_cast<const uint8_t*>(current) + n;
   remainingBytes -= n;
}

void ObjectStoreReader::readBool(bool& value) {
   uint8_t byte;
   read(&byte, 1);
   value = byte != 0;
}

void ObjectStoreReader::readString(std::string& value) {
   uint32_t length;
   read32(length);
   // Checked before the resize, so that a damaged length allocates nothing.
   require(length);
   value.resize(length);
   read(value.data(), length);
}

void ObjectStoreReader::readStringChunk(uint64_t count, const std::function<void(RuntimeString)>& consumer) {
   for (uint64_t i = 0; i < count; ++i) {
      uint32_t length;
      read32(length);
      auto bytes = static_cast<const char*>(current);
      // Checks the length before the bytes at the saved pointer are touched.
      advance(length);
      if (length <= RuntimeString::maxInlineLength) {
         consumer(RuntimeString(bytes, length));
         continue;
      }
      RuntimeString string;
      uint32_t prefix;
      // Reads 4 bytes, which relies on maxInlineLength being at least 3.
      std::memcpy(&prefix, bytes, sizeof(prefix));
      // A long string is only a reference: word 0 holds the length and the first four characters,
      // word 1 the address. Length 20 starting with "abcd" gives 0x6463626100000014. The memory
      // being read must outlive each such string.
      string.words[0] = length | (uint64_t{prefix} << 32);
      string.words[1] = reinterpret_cast<uint64_t>(bytes);
      consumer(string);
   }
}

uint64_t ObjectStoreReader::read64Bounded(uint64_t maximum, std::string_view name) {
   uint64_t value;
   read64(value);
   // maximum itself is still accepted.
   if (value > maximum) RuntimeException::throwDatabasePhysicallyCorrupted(name);
   return value;
}

// Collects small pieces in the buffer and passes large ones straight on. If capacity were 100 with
// 30 bytes staged, appending 250 would fill the buffer with 70, write it, and send the other 180
// directly; appending 150 would leave 80, which the next round stages.
void BufferedObjectStoreWriter::append(const void* bytes, uint64_t n) {
   auto source = static_cast<const uint8_t*>(bytes);
   while (n) {
      uint64_t taken = std::min<uint64_t>(n, capacity - count);
      std::memcpy(buffer + count, source, taken);
      count += static_cast<uint32_t>(taken);
      source += taken;
      n -= taken;
      // A buffer filled exactly stays staged. The next append then takes 0 bytes and writes it out
      // first.
      if (count < capacity || n == 0) return;
      target->write(buffer, capacity);
      count = 0;
      if (n > capacity) {
         // The staged bytes have already gone out, so the order is kept, and the buffer is left
         // empty.
         while (n) {
            uint64_t piece = std::min(n, directPieceLimit);
            target->write(source, piece);
            source += piece;
            n -= piece;
         }
         return;
      }
   }
}

// append leaves the last bytes staged, so this has to run before target is finished.
void BufferedObjectStoreWriter::flush() {
   if (count == 0) return;
   target->write(buffer, count);
   count = 0;
}

}
