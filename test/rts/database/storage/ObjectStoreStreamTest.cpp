// Tests of the stored-object writer and reader: byte-exact images, checksum trailers, moves,
// string chunks, bounds errors, hardware faults in mapped destinations and the staging buffer.
#include "StorageTestSupport.hpp"

#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"
#include "rts/types/RuntimeString.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::expectRuntimeError;

// What a flush action saw: the object and the trailer after it.
struct Flushed {
   int calls = 0;
   std::vector<uint8_t> object;
   uint32_t trailer = 0;

   // The returned action captures this, so the Flushed object must outlive the writer; the tests
   // declare it before the writer's scope. Pass true only when four readable bytes follow the
   // object, as they do in mode Compute.
   ObjectStoreWriter::FlushAction action(bool readTrailer) {
      return [this, readTrailer](const void* data, uint64_t size) {
         ++calls;
         auto bytes = static_cast<const uint8_t*>(data);
         // The bytes are copied because an owned buffer does not outlive its writer. Each call
         // replaces the previous object, while calls keeps counting.
         object.assign(bytes, bytes + size);
         // The size passed to the action leaves out the trailer, which lies directly behind the
         // object.
         if (readTrailer) std::memcpy(&trailer, bytes + size, 4);
      };
   }
};

std::vector<uint8_t> fromHex(const std::string& hex) {
   std::vector<uint8_t> bytes;
   // Two digits make one byte, so "0403" becomes 4, 3.
   for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
   return bytes;
}

// Builds a string that points at the caller's bytes, so text must outlive the result. It must be
// longer than 12 bytes, since shorter strings are held inline, in a different layout.
RuntimeString longString(const std::string& text) {
   RuntimeString string;
   uint32_t prefix;
   std::memcpy(&prefix, text.data(), 4);
   // The low half holds the length and the high half the first four characters: for "thirteen
   // long", 13 and "thir".
   string.words[0] = text.size() | (uint64_t{prefix} << 32);
   string.words[1] = reinterpret_cast<uint64_t>(text.data()) | RuntimeString::temporaryBit;
   return string;
}

// Every value kind once, in the stored encoding; the trailer is the CRC-32C of the 45 bytes from 0x5eed.
const char* const sampleImage = "040302018877665544332211010300000061626300000200000068690d000000746869727465656e206c6f6e67";
constexpr uint32_t sampleTrailer = 0x9308969a;

// Writes 4 + 8 + 1 + 7 + 2 = 22 bytes of single values, then 23 bytes of string chunk: 4 + 2 for
// "hi" and 4 + 13 for the long text. The total of 45 has to match the size given to the writer.
void writeSample(ObjectStoreWriter& writer, const std::string& longText) {
   RuntimeString chunk[2] = {RuntimeString("hi", 2), longString(longText)};
   writer.write32(0x01020304);
   writer.write64(0x1122334455667788ull);
   writer.writeBool(true);
   writer.writeString("abc");
   writer.writeZero(2);
   writer.writeStringChunk(chunk, 2);
}

TEST(ObjectStoreWriter, WritesTheStoredEncodingAndItsChecksum) {
   std::string longText = "thirteen long";
   Flushed flushed;
   {
      ObjectStoreWriter writer(45, 0x5eed, ChecksumMode::Compute, flushed.action(true));
      EXPECT_EQ(writer.getPosition(), 0u);
      writeSample(writer, longText);
      EXPECT_EQ(writer.getRemainingSpace(), 0u);
      // The checksum can be read before the writer finishes, and it already equals the trailer
      // that the destructor will store.
      EXPECT_EQ(writer.getChecksum(), sampleTrailer);
      // A full buffer does not trigger the flush; the end of the writer's scope does.
      EXPECT_EQ(flushed.calls, 0);
   }
   EXPECT_EQ(flushed.calls, 1);
   EXPECT_EQ(flushed.object, fromHex(sampleImage));
   EXPECT_EQ(flushed.trailer, sampleTrailer);
}

TEST(ObjectStoreReader, ReadsTheStoredEncodingBack) {
   auto image = fromHex(sampleImage);
   ObjectStoreReader reader(image.data(), image.size());
   uint32_t word;
   uint64_t wide;
   bool flag = false;
   std::string text;
   reader.read32(word);
   reader.read64(wide);
   reader.readBool(flag);
   reader.readString(text);
   // Skips the two bytes that writeZero produced.
   reader.advance(2);
   EXPECT_EQ(word, 0x01020304u);
   EXPECT_EQ(wide, 0x1122334455667788ull);
   EXPECT_TRUE(flag);
   EXPECT_EQ(text, "abc");
   // Long strings collected here keep pointing into image, so image has to stay alive and
   // unchanged while they are used.
   std::vector<RuntimeString> strings;
   reader.readStringChunk(2, [&](RuntimeString string) { strings.push_back(string); });
   ASSERT_EQ(strings.size(), 2u);
   EXPECT_EQ(std::string(strings[0].data(), strings[0].length()), "hi");
   EXPECT_TRUE(strings[0].isInline());
   // The long string refers to its bytes inside the object.
   EXPECT_EQ(strings[1].length(), 13u);
   EXPECT_EQ(strings[1].data(), reinterpret_cast<const char*>(image.data() + 32));
   EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ObjectStoreReader, StringsOfTwelveBytesAreCopiedInline) {
   // Twelve is the longest inline length; the 13-byte string in the previous test already refers
   // to the object. The length is stored as four bytes, lowest first.
   std::vector<uint8_t> image = {12, 0, 0, 0};
   for (char c : std::string("twelve bytes")) image.push_back(static_cast<uint8_t>(c));
   ObjectStoreReader reader(image.data(), image.size());
   RuntimeString read;
   reader.readStringChunk(1, [&](RuntimeString string) { read = string; });
   EXPECT_TRUE(read.isInline());
   EXPECT_EQ(std::string(read.data(), read.length()), "twelve bytes");
}

// Each case asks for more bytes than are left. The bounds check has to come before the position
// moves, so that a failed read leaves the reader where it was.
TEST(ObjectStoreReader, OverrunFailsAndConsumesNothing) {
   struct Case {
      const char* name;
      std::vector<uint8_t> bytes;
      std::function<void(ObjectStoreReader&)> read;
   };
   std::string text;
   uint64_t wide;
   bool flag;
   const Case cases[] = {
      {"read one byte more", {1, 2, 3, 4, 5, 6, 7}, [&](ObjectStoreReader& r) { r.read64(wide); }},
      {"advance one byte more", {1, 2, 3}, [](ObjectStoreReader& r) { r.advance(4); }},
      {"bool of an empty object", {}, [&](ObjectStoreReader& r) { r.readBool(flag); }},
      {"string length cut short", {5, 0}, [&](ObjectStoreReader& r) { r.readString(text); }},
      {"string chunk length cut short", {5, 0}, [](ObjectStoreReader& r) { r.readStringChunk(1, [](RuntimeString) {}); }},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ObjectStoreReader reader(c.bytes.data(), c.bytes.size());
      // Running past the end while reading is an I/O error, 58030. The same message from the
      // writer carries XX000, an internal error.
      expectRuntimeError([&] { c.read(reader); }, "58030", "chunk overrun");
      EXPECT_EQ(reader.remaining(), c.bytes.size());
   }
   // Exactly the bytes there are succeed.
   std::vector<uint8_t> eight(8, 0);
   ObjectStoreReader reader(eight.data(), eight.size());
   reader.read64(wide);
   EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ObjectStoreReader, StringBytesPastTheEndFail) {
   // A length that fits, bytes that do not; and a stored length 0 that is the empty string.
   std::vector<uint8_t> bytes = {0, 0, 0, 0, 9, 0, 0, 0, 'a', 'b'};
   ObjectStoreReader reader(bytes.data(), bytes.size());
   // A non-empty start value shows that a stored length of 0 clears the target instead of leaving
   // it untouched.
   std::string text = "previous";
   reader.readString(text);
   EXPECT_EQ(text, "");
   // The length word 9 can be read, but only two bytes follow it, so the second bounds check has
   // to catch this.
   expectRuntimeError([&] { reader.readString(text); }, "58030", "chunk overrun");
   // Starts at the second length word, so the string chunk path meets the same short string.
   ObjectStoreReader chunkReader(bytes.data() + 4, bytes.size() - 4);
   expectRuntimeError([&] { chunkReader.readStringChunk(1, [](RuntimeString) {}); }, "58030", "chunk overrun");
}

TEST(ObjectStoreReader, BoundedCountAboveTheMaximumIsCorruption) {
   // The limit is inclusive: 2^48 passes, 2^48 + 1 is refused, and the message carries the name
   // handed in by the caller.
   uint64_t words[2] = {uint64_t{1} << 48, (uint64_t{1} << 48) + 1};
   ObjectStoreReader reader(words, sizeof(words));
   EXPECT_EQ(reader.read64Bounded(uint64_t{1} << 48, "HashIndex.EntryCount"), uint64_t{1} << 48);
   expectRuntimeError([&] { reader.read64Bounded(uint64_t{1} << 48, "HashIndex.EntryCount"); }, "XX001",
      "The Norda database is physically corrupted: Norda detected an invalid `HashIndex.EntryCount` record.");
}

TEST(ObjectStoreWriter, ChecksumModesAndEmptyObjects) {
   // Mode None keeps the seed and stores no trailer; an empty object in mode Compute gets the seed.
   std::vector<uint8_t> memory(12, 0xAA);
   Flushed flushed;
   {
      // The writer gets 8 of the 12 bytes. The last four keep their 0xAA fill, which shows that no
      // trailer was stored; the action must not read one either.
      ObjectStoreWriter writer(memory.data(), 8, 77, ChecksumMode::None, flushed.action(false));
      writer.write64(5);
      EXPECT_EQ(writer.getChecksum(), 77u);
   }
   EXPECT_EQ(test::loadAt<uint32_t>(memory, 8), 0xAAAAAAAAu);
   EXPECT_EQ(flushed.object.size(), 8u);
   {
      // With no object bytes, the trailer lands at offset 0 and the flush action still runs.
      ObjectStoreWriter writer(memory.data(), 0, 0x5eed, ChecksumMode::Compute, flushed.action(true));
   }
   EXPECT_EQ(flushed.calls, 2);
   EXPECT_TRUE(flushed.object.empty());
   EXPECT_EQ(flushed.trailer, 0x5eedu);
   EXPECT_EQ(test::loadAt<uint32_t>(memory, 0), 0x5eedu);
}

TEST(ObjectStoreWriter, TrailerCoversTheWholeObjectWhateverTheWriteSizes) {
   // Writes of many sizes across several checksum batches, unwritten bytes and padding.
   constexpr uint64_t size = 40000;
   std::vector<uint8_t> source(size);
   // Seven is odd, so the pattern repeats only after 256 bytes, and a piece copied to a slightly
   // wrong place shows up.
   for (uint64_t i = 0; i < size; ++i) source[i] = static_cast<uint8_t>(i * 7 + 3);
   Flushed flushed;
   {
      ObjectStoreWriter writer(size, 0xabcdef, ChecksumMode::Compute, flushed.action(true));
      // The pieces end at 1, 8192, 16385, 16388, 26388 and 35388, on and off multiples of 8192, so
      // that checksum batches are cut in different ways.
      uint64_t pieces[] = {1, 8191, 8193, 3, 10000, 9000};
      // Taking the source offset from the writer's position keeps object and source aligned
      // without a second counter.
      for (uint64_t piece : pieces) writer.write(source.data() + writer.getPosition(), piece);
      writer.padWithZero();
      EXPECT_EQ(writer.getPosition(), size);
      EXPECT_EQ(writer.getRemainingSpace(), 0u);
   }
   // padWithZero filled the remaining 4612 bytes, so the expected object needs zeros from 35388
   // on.
   std::fill(source.begin() + 35388, source.end(), 0);
   EXPECT_EQ(flushed.object, source);
   EXPECT_EQ(flushed.trailer, crc32c(0xabcdef, source.data(), size));
   // Left unwritten, the rest of an owned buffer is zero and still checksummed.
   {
      ObjectStoreWriter writer(16, 1, ChecksumMode::Compute, flushed.action(true));
      writer.write32(9);
   }
   std::vector<uint8_t> expected = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
   EXPECT_EQ(flushed.object, expected);
   EXPECT_EQ(flushed.trailer, crc32c(1, expected.data(), expected.size()));
}

TEST(ObjectStoreWriter, OverrunIsRefused) {
   ObjectStoreWriter writer(6, 0, ChecksumMode::None, nullptr);
   writer.write32(1);
   expectRuntimeError([&] { writer.write32(2); }, "XX000", "chunk overrun");
   // Two bytes are left, while "x" needs four for its length and one for itself. Neither refused
   // write may move the position.
   expectRuntimeError([&] { writer.writeString("x"); }, "XX000", "chunk overrun");
   EXPECT_EQ(writer.getPosition(), 4u);
}

TEST(ObjectStoreWriter, MovesCarryTheStateAndLeaveTheSourceEmpty) {
   std::vector<uint8_t> payload(10000, 0x5a);
   Flushed flushed;
   Flushed replaced;
   {
      ObjectStoreWriter source(20000, 3, ChecksumMode::Compute, flushed.action(true));
      // Stops halfway, so the moves below must carry the position, the seed and the checksum state
      // for the 10000 bytes already written.
      source.write(payload.data(), payload.size());
      ObjectStoreWriter moved(std::move(source));
      EXPECT_EQ(moved.getPosition(), 10000u);
      EXPECT_EQ(source.getPosition(), 0u);
      // A position and checksum of zero mark the source as empty, which lets its destructor run
      // without flushing a second time.
      EXPECT_EQ(source.getChecksum(), 0u);
      ObjectStoreWriter target(8, 0, ChecksumMode::Compute, replaced.action(true));
      target = std::move(moved);
      ObjectStoreWriter* self = &target;
      // Moving a writer onto itself must not release its buffer; the next write goes on at byte
      // 10000.
      target = std::move(*self);
      target.write(payload.data(), payload.size());
   }
   // The replaced writer was released without finishing; the moved-from ones did nothing.
   EXPECT_EQ(replaced.calls, 0);
   EXPECT_EQ(flushed.calls, 1);
   std::vector<uint8_t> whole(20000, 0x5a);
   EXPECT_EQ(flushed.object, whole);
   EXPECT_EQ(flushed.trailer, crc32c(3, whole.data(), whole.size()));
}

TEST(ObjectStoreWriter, InitAndDestroyOnRawStorage) {
   alignas(ObjectStoreWriter) unsigned char storage[sizeof(ObjectStoreWriter)];
   // The fill stands for raw memory, in which no field has a usable value yet.
   std::memset(storage, 0xCC, sizeof(storage));
   auto& writer = *reinterpret_cast<ObjectStoreWriter*>(storage);
   // Must come before the assignment below, because move assignment releases what the target holds
   // and would take the 0xCC bytes for real state.
   ObjectStoreWriter::init(writer);
   EXPECT_EQ(writer.getPosition(), 0u);
   EXPECT_EQ(writer.getRemainingSpace(), 0u);
   Flushed flushed;
   writer = ObjectStoreWriter(4, 0, ChecksumMode::Compute, flushed.action(true));
   writer.write32(0xdeadbeef);
   // The storage is a plain byte array, so no destructor runs by itself. This call finishes the
   // object and triggers the flush.
   ObjectStoreWriter::destroy(writer);
   EXPECT_EQ(flushed.calls, 1);
   EXPECT_EQ(flushed.object, (std::vector<uint8_t>{0xef, 0xbe, 0xad, 0xde}));
}

TEST(ObjectStoreWriter, StringChunkWrittenSize) {
   std::string twenty(20, 'z');
   RuntimeString strings[3] = {RuntimeString("a", 1), RuntimeString(), longString(twenty)};
   // Each string costs four bytes of length plus its text: 5 for "a", 4 for the empty string and
   // 24 for the long one.
   EXPECT_EQ(ObjectStoreWriter::stringChunkWrittenSize(strings, 3), 33u);
   EXPECT_EQ(ObjectStoreWriter::stringChunkWrittenSize(strings, 0), 0u);
}

// A mapped file that loses its pages: writes into it fault.
class LostMapping {
   public:
   explicit LostMapping(const boost::filesystem::path& path) : path(path) {
      descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      // On failure memory stays null, which the test checks before it uses the mapping.
      if (descriptor < 0 || ::ftruncate(descriptor, length) != 0) return;
      void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
      if (address == MAP_FAILED) return;
      memory = static_cast<uint8_t*>(address);
      // Cutting the file to zero after mapping it leaves the address range in place without file
      // pages behind it, so touching it raises SIGBUS.
      if (::ftruncate(descriptor, 0) != 0) memory = nullptr;
   }
   ~LostMapping() {
      if (memory) ::munmap(memory, length);
      if (descriptor >= 0) ::close(descriptor);
   }
   // A copy would unmap the same range and close the same descriptor twice.
   LostMapping(const LostMapping&) = delete;
   LostMapping& operator=(const LostMapping&) = delete;

   static constexpr size_t length = 8192;
   boost::filesystem::path path;
   int descriptor = -1;
   uint8_t* memory = nullptr;
};

TEST(ObjectStoreWriter, FaultsInMappedDestinationsAreIoErrors) {
   test::TemporaryDirectory directory;
   LostMapping mapping(directory.path / "object");
   ASSERT_NE(mapping.memory, nullptr);
   StorageIdentifier identifier{mapping.path.string(), "local"};
   uint64_t value = 1;
   {
      ObjectStoreWriter writer(mapping.memory, 64, 0, ChecksumMode::None, nullptr);
      // The guarded write turns the fault into an error that names the storage through the
      // identifier, here local and the path.
      expectRuntimeError([&] { writer.writeSigSafe(&value, sizeof(value), identifier); }, "58030",
         "I/O error while accessing local:" + mapping.path.string() + ": EXCEPTION_IN_PAGE_ERROR");
      // The position moves only after a successful copy, so the failed write does not count.
      EXPECT_EQ(writer.getPosition(), 0u);
   }
   // The trailer of an object in lost pages: the error leaves the destructor and the flush is skipped.
   Flushed flushed;
   // Nothing is written explicitly; the fault arises when the destructor finishes the object. For
   // the error to get out, that destructor must be declared as allowed to throw, since C++ would
   // otherwise terminate the program. It knows no identifier, so the message names no path.
   expectRuntimeError([&] { ObjectStoreWriter writer(mapping.memory, 64, 0, ChecksumMode::Compute, flushed.action(false)); },
      "58030", "I/O error: EXCEPTION_IN_PAGE_ERROR");
   EXPECT_EQ(flushed.calls, 0);
   // Into memory that stays, the guarded write is a plain write.
   std::vector<uint8_t> memory(8);
   {
      ObjectStoreWriter writer(memory.data(), 8, 0, ChecksumMode::None, nullptr);
      writer.writeSigSafe(&value, sizeof(value), identifier);
   }
   EXPECT_EQ(test::loadAt<uint64_t>(memory, 0), 1u);
}

TEST(BufferedObjectStoreWriter, BatchesSmallWritesAndPassesLargeOnes) {
   std::vector<uint8_t> source(5000);
   for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
   Flushed flushed;
   {
      ObjectStoreWriter writer(4100, 9, ChecksumMode::Compute, flushed.action(true));
      BufferedObjectStoreWriter buffered(writer);
      buffered.append(source.data(), 0);
      buffered.append(source.data(), 1000);
      // The first 1000 bytes are only staged, so the writer has not seen them yet.
      EXPECT_EQ(writer.getPosition(), 0u);
      buffered.append(source.data() + 1000, 3000);
      // 1024 staged bytes, then 2976 directly, nothing left staged.
      EXPECT_EQ(writer.getPosition(), 4000u);
      // Nothing is staged here, so this flush must not write anything.
      buffered.flush();
      EXPECT_EQ(writer.getPosition(), 4000u);
      buffered.append(source.data() + 4000, 100);
      EXPECT_EQ(writer.getPosition(), 4000u);
      // Staged bytes reach the writer, and with it the checksum, through this call, so it has to
      // come before the writer's scope ends.
      buffered.flush();
      EXPECT_EQ(writer.getPosition(), 4100u);
   }
   std::vector<uint8_t> expected(source.begin(), source.begin() + 4100);
   EXPECT_EQ(flushed.object, expected);
   EXPECT_EQ(flushed.trailer, crc32c(9, expected.data(), expected.size()));
}

}
}
