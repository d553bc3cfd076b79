// Tests of the compressors: stored byte layouts, round trips, every refusal and the settings.
#include "infra/util/Compressor.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using norda::Compressor;
using Compression = norda::Compressor::Compression;
using Bytes = std::vector<unsigned char>;

namespace {

// The view excludes the terminating zero of a literal, so bytes("abc") has three elements.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The buffer starts at the compressor's bound for this input and is then cut to the length
// compress returns, so the result holds exactly the stored bytes. The cut matters because
// decompress below passes the vector's whole size as the stored length. For the plain copy the
// bound has to equal the input size, as that compressor refuses a target of another length.
Bytes compress(Compression kind, const Bytes& input) {
   auto compressor = Compressor::create(kind);
   Bytes out(compressor->compressBound(input.size()));
   // The arguments are evaluated before resize runs, so compress still sees the full capacity.
   out.resize(compressor->compress(out.data(), out.size(), input.data(), input.size()));
   return out;
}

// The caller must know the decompressed size, because it sets the length of the target and is also
// the length the compressor checks its result against. A size that differs from the real one ends
// in an exception, not in a shorter vector.
Bytes decompress(Compression kind, const Bytes& stored, uint64_t size) {
   Bytes out(size);
   Compressor::create(kind)->decompress(out.data(), out.size(), stored.data(), stored.size());
   return out;
}

// One input and the bytes it must become. The pair is used in both directions, so stored has to be
// what the compressor itself writes and not just something it can read.
struct LayoutCase {
   const char* name;
   Compression kind;
   Bytes input;
   Bytes stored;
};

// GoogleTest finds this function by argument-dependent lookup and prints a parameter with it.
// Without it a failure would show the struct as a raw byte dump.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class CompressorLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(CompressorLayout, WritesAndReadsExactBytes) {
   const LayoutCase& c = GetParam();
   // Fixing the exact bytes catches a format change that a round trip would miss, since writer and
   // reader could change together while data stored earlier became unreadable.
   EXPECT_EQ(compress(c.kind, c.input), c.stored);
   EXPECT_EQ(decompress(c.kind, c.stored, c.input.size()), c.input);
   // The size has to be obtainable from the stored bytes alone. The plain copy can only take it
   // from the stored length, LZ4 takes it from the four bytes in front of the block, and Zstd from
   // the frame header.
   EXPECT_EQ(Compressor::create(c.kind)->getDecompressedSize(c.stored.data(), c.stored.size()), c.input.size());
}

// In the Zstd case the block header 0x19 0x00 0x00 is the little-endian number 25 = 3 * 8 + 1: the
// size 3 above two zero type bits for a raw block, and the lowest bit for the last block. The
// empty LZ4 input still needs one token byte after its header, hence five bytes. The case names
// become test names, so they must be unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
   Layouts, CompressorLayout,
   testing::Values(
      LayoutCase{"UncompressedIsTheObject", Compression::Uncompressed, bytes("abc"), bytes("abc")},
      LayoutCase{"UncompressedEmpty", Compression::Uncompressed, {}, {}},
      // Size header 3, then a block of one token (3 literals, no match) and the literals.
      LayoutCase{"Lz4Literals", Compression::Lz4, bytes("abc"), {0x03, 0x00, 0x00, 0x00, 0x30, 'a', 'b', 'c'}},
      LayoutCase{"Lz4Empty", Compression::Lz4, {}, {0x00, 0x00, 0x00, 0x00, 0x00}},
      // Magic, frame header (single segment, 1-byte content size 3), one last raw block of 3 bytes.
      LayoutCase{"ZstdFrame", Compression::Zstd, bytes("abc"),
                 {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x19, 0x00, 0x00, 'a', 'b', 'c'}}),
   [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(Lz4Compressor, ReadsAHandBuiltBlockWithAMatch) {
   // "abc", then a match at offset 3 of length 9, then the five closing literals.
   Bytes stored = {17, 0, 0, 0, 0x35, 'a', 'b', 'c', 0x03, 0x00, 0x50, 'x', 'y', 'z', 'u', 'v'};
   // Token 0x35 means 3 literals and a match of 5 + 4 = 9 bytes, as LZ4 stores match lengths less
   // 4. The offset 3 is shorter than the match, so the copy reads bytes it has just written and
   // repeats "abc" three times. That gives 3 + 9 + 5 = 17 bytes.
   EXPECT_EQ(decompress(Compression::Lz4, stored, 17), bytes("abcabcabcabcxyzuv"));
}

// The block holds 3 bytes while its header claims 99. Decompression goes by the size the caller
// passes and succeeds, whereas getDecompressedSize has only the header to go by and returns 99.
TEST(Lz4Compressor, HeaderSizeIsNotConsultedWhenDecompressing) {
   Bytes stored = {99, 0, 0, 0, 0x30, 'a', 'b', 'c'};
   EXPECT_EQ(decompress(Compression::Lz4, stored, 3), bytes("abc"));
   EXPECT_EQ(Compressor::create(Compression::Lz4)->getDecompressedSize(stored.data(), stored.size()), 99u);
}

class CompressorRoundTrip : public testing::TestWithParam<Compression> {};

TEST_P(CompressorRoundTrip, RestoresMixedData) {
   Bytes input;
   // Every seventh byte changes quickly and the others stay the same for a hundred positions, so
   // the data offers both repetition and interruptions. Around i = 701 the slow part is 7, while i
   // = 700 gives 21700, which the cast cuts to 196.
   for (unsigned i = 0; i < 100000; ++i) input.push_back(static_cast<unsigned char>(i % 7 == 0 ? i * 31 : i / 100));
   Bytes stored = compress(GetParam(), input);
   EXPECT_EQ(decompress(GetParam(), stored, input.size()), input);
   auto compressor = Compressor::create(GetParam());
   EXPECT_EQ(compressor->getCompression(), GetParam());
   EXPECT_EQ(compressor->getDecompressedSize(stored.data(), stored.size()), input.size());
}

// Gives both instantiations below readable test names. This works as long as each compression name
// consists of letters and digits, which is all GoogleTest accepts in a test name.
auto kindName = [](const testing::TestParamInfo<Compression>& info) {
   return std::string(Compressor::compressionName(info.param));
};

INSTANTIATE_TEST_SUITE_P(Kinds, CompressorRoundTrip,
                         testing::Values(Compression::Uncompressed, Compression::Lz4, Compression::Zstd), kindName);

// The plain copy needs the exact size; the others take any capacity from their bound on.
class CompressorCapacity : public testing::TestWithParam<Compression> {};

TEST_P(CompressorCapacity, AcceptsAnyCapacityAboveTheBound) {
   auto compressor = Compressor::create(GetParam());
   Bytes input = bytes("some text some text some text");
   // The 100 extra bytes are passed on as capacity. The returned length has to be the compressed
   // size and not the capacity, or the decompression below would be handed trailing bytes that
   // belong to no block or frame.
   Bytes out(compressor->compressBound(input.size()) + 100);
   out.resize(compressor->compress(out.data(), out.size(), input.data(), input.size()));
   EXPECT_EQ(decompress(GetParam(), out, input.size()), input);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CompressorCapacity, testing::Values(Compression::Lz4, Compression::Zstd), kindName);

// A call that must throw and the whole text it must throw with. The action is stored and runs only
// inside the test body, where the exception is caught, while the message is already built when the
// case is created.
struct ErrorCase {
   const char* name;
   std::function<void()> action;
   std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CompressorErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(CompressorErrors, ThrowsTheMessage) {
   try {
      GetParam().action();
      // Reached only if the action returned normally. An exception of another type passes the
      // handler below, and GoogleTest then reports the test as failed.
      FAIL() << "no exception";
   } catch (const Compressor::Exception& e) {
      EXPECT_EQ(std::string(e.what()), GetParam().message);
   }
}

// The closing text of the refusals on the reading side. Refusals while compressing do not carry
// it, since there the arguments are wrong and not the stored data. It must be defined before
// lz4TooShort, because strings in one source file are initialised in the order of their
// definitions.
const std::string corrupt = ". The database is corrupt and needs to be re-created.";
const std::string lz4TooShort = "LZ4 compressed data corrupted: data too short" + corrupt;

// The target really has the capacity that is passed, so cases can probe sizes just below the
// bound. The cases around the LZ4 limit do not use this helper, as it would allocate about 2 GB
// for the source.
void compressInto(Compression kind, uint64_t capacity, uint64_t srcSize) {
   Bytes src(srcSize, 'a'), dst(capacity);
   Compressor::create(kind)->compress(dst.data(), capacity, src.data(), srcSize);
}

// The size is both the length of the target and the expected result. The output is dropped because
// the cases that call this expect an exception.
void decompressFrom(Compression kind, Bytes stored, uint64_t size) {
   Bytes dst(size);
   Compressor::create(kind)->decompress(dst.data(), size, stored.data(), stored.size());
}

// The bounds come from the compressors and not from literals, so bound - 1 stays the largest
// refused capacity even if a library changes its formula.
uint64_t lz4Bound(uint64_t n) { return Compressor::create(Compression::Lz4)->compressBound(n); }
uint64_t zstdBound(uint64_t n) { return Compressor::create(Compression::Zstd)->compressBound(n); }

// The LZ4 limit is tested from both sides: 2113929217 fails the block size check, while 2113929216
// passes it and fails only at the capacity check, which shows the order of the two.
INSTANTIATE_TEST_SUITE_P(
   Refusals, CompressorErrors,
   testing::Values(
      ErrorCase{"NoopTargetTooLarge", [] { compressInto(Compression::Uncompressed, 4, 3); },
                "noop compression error: target length 4 does not match source length 3"},
      ErrorCase{"NoopWrongSize", [] { decompressFrom(Compression::Uncompressed, bytes("abc"), 2); },
                "noop decompression error: actual decompressed size 3 does not match expected 2" + corrupt},
      // Null buffers: the size check comes before any buffer is touched.
      ErrorCase{"Lz4BlockTooLarge",
                [] { Compressor::create(Compression::Lz4)->compress(nullptr, 0, nullptr, 2113929217); },
                "LZ4 compression error: can only compress blocks up to 2113929216, but was given block with "
                "length 2113929217"},
      ErrorCase{"Lz4LargestBlockPassesTheSizeCheck",
                [] { Compressor::create(Compression::Lz4)->compress(nullptr, 100, nullptr, 2113929216); },
                "LZ4 compression error: target length 100 is too small for source length 2113929216"},
      ErrorCase{"Lz4TargetTooSmall", [] { compressInto(Compression::Lz4, lz4Bound(10) - 1, 10); },
                "LZ4 compression error: target length " + std::to_string(lz4Bound(10) - 1) +
                   " is too small for source length 10"},
      ErrorCase{"Lz4Empty", [] { decompressFrom(Compression::Lz4, {}, 3); }, lz4TooShort},
      ErrorCase{"Lz4ThreeBytes", [] { decompressFrom(Compression::Lz4, {3, 0, 0}, 3); }, lz4TooShort},
      ErrorCase{"Lz4SizeOfThreeBytes",
                [] {
                   // One byte short of the four-byte size header. Reading the size must refuse
                   // this with the same message as decompression does.
                   Bytes stored = {3, 0, 0};
                   Compressor::create(Compression::Lz4)->getDecompressedSize(stored.data(), stored.size());
                },
                lz4TooShort},
      ErrorCase{"Lz4WrongSize", [] { decompressFrom(Compression::Lz4, {3, 0, 0, 0, 0x30, 'a', 'b', 'c'}, 4); },
                "LZ4 decompression error: actual decompressed size 3 does not match expected 4" + corrupt},
      ErrorCase{"Lz4SizeNoBlockCanHold",
                [] {
                   // The little-endian header 0, 0, 0, 1 is 2^24 = 16777216. A few bytes of LZ4
                   // block cannot expand that far, so the claim is refused before a caller could
                   // allocate memory for it.
                   Bytes stored = {0, 0, 0, 1, 0x30, 'a', 'b', 'c'};
                   Compressor::create(Compression::Lz4)->getDecompressedSize(stored.data(), stored.size());
                },
                "LZ4 decompression error: decompressed size 16777216 cannot come from 8 compressed bytes" + corrupt},
      // A frame header with no content size, one with a reserved bit set, and one claiming 2^40 bytes.
      ErrorCase{"ZstdSizeNotRecorded",
                [] {
                   Bytes stored = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x58, 0x01, 0x00, 0x00};
                   Compressor::create(Compression::Zstd)->getDecompressedSize(stored.data(), stored.size());
                },
                "Zstd decompression error: the frame does not record its decompressed size" + corrupt},
      ErrorCase{"ZstdHeaderDamaged",
                [] {
                   // This is the valid frame from the layout cases with one change: the fifth byte
                   // is 0x28 instead of 0x20, which adds the reserved bit 0x08.
                   Bytes stored = {0x28, 0xB5, 0x2F, 0xFD, 0x28, 0x03, 0x19, 0x00, 0x00, 'a', 'b', 'c'};
                   Compressor::create(Compression::Zstd)->getDecompressedSize(stored.data(), stored.size());
                },
                "Zstd decompression error: the frame header is damaged" + corrupt},
      ErrorCase{"ZstdSizeNoFrameCanHold",
                [] {
                   // The descriptor 0xE0 announces an eight-byte content size. Its sixth byte is
                   // 1, so the size is 2^(5 * 8) = 1099511627776. The whole frame is 4 + 1 + 8 + 3
                   // = 16 bytes, the count named in the message.
                   Bytes stored = {0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0, 0, 0, 0, 1, 0, 0, 0x01, 0x00, 0x00};
                   Compressor::create(Compression::Zstd)->getDecompressedSize(stored.data(), stored.size());
                },
                "Zstd decompression error: decompressed size 1099511627776 cannot come from 16 compressed bytes" +
                   corrupt},
      ErrorCase{"ZstdTargetTooSmall", [] { compressInto(Compression::Zstd, zstdBound(10) - 1, 10); },
                "Zstd compression error: target length " + std::to_string(zstdBound(10) - 1) +
                   " is too small for source length 10"},
      ErrorCase{"ZstdWrongSize",
                [] {
                   // A sound frame of 3 bytes with a target of only 2. Zstd returns errors as
                   // negated codes in an unsigned size, so code 70 appears in the message as 2^64
                   // - 70 = 18446744073709551546.
                   decompressFrom(Compression::Zstd, {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x19, 0x00, 0x00, 'a', 'b', 'c'},
                                  2);
                },
                // The library refuses the too small buffer with its error code.
                "Zstd decompression error: actual decompressed size 18446744073709551546 does not match expected 2" +
                   corrupt}),
   [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(Lz4Compressor, TruncatedBlockReportsTheLibraryResult) {
   try {
      // The token 0x30 promises three literals but only one follows, so the library has to stop
      // inside the block.
      decompressFrom(Compression::Lz4, {3, 0, 0, 0, 0x30, 'a'}, 3);
      FAIL() << "no exception";
   } catch (const Compressor::Exception& e) {
      // The library's negative result tells where decoding stopped.
      std::string message = e.what();
      EXPECT_TRUE(message.starts_with("LZ4 decompression error: generic - -")) << message;
      EXPECT_TRUE(message.ends_with(corrupt)) << message;
   }
}

TEST(ZstdCompressor, DamagedFrameReportsTheLibraryErrorCode) {
   Bytes stored = compress(Compression::Zstd, bytes("abc"));
   // Flipping all bits turns the first magic byte from 0x28 into 0xD7, so the data is no longer
   // recognised as a Zstd frame.
   stored[0] ^= 0xFF;
   try {
      decompressFrom(Compression::Zstd, stored, 3);
      FAIL() << "no exception";
   } catch (const Compressor::Exception& e) {
      // Error codes are the last hundred or so values below 2^64.
      EXPECT_TRUE(std::string(e.what()).starts_with("Zstd decompression error: actual decompressed size 18446744073709551"))
         << e.what();
   }
}

TEST(Compressor, CreatesByCode) {
   EXPECT_EQ(Compressor::create(Compression::Uncompressed)->getCompression(), Compression::Uncompressed);
   EXPECT_EQ(Compressor::create(Compression::Lz4)->getCompression(), Compression::Lz4);
   EXPECT_EQ(Compressor::create(Compression::Zstd)->getCompression(), Compression::Zstd);
   // Codes outside the three known ones do not fail but produce the LZ4 compressor. It then
   // reports Lz4 and not the code it was asked for, so a caller cannot tell from the result that
   // the code was unknown.
   EXPECT_EQ(Compressor::create(static_cast<Compression>(3))->getCompression(), Compression::Lz4);
   EXPECT_EQ(Compressor::create(static_cast<Compression>(200))->getCompression(), Compression::Lz4);
}

TEST(Compressor, ParsesExactNamesOnly) {
   EXPECT_EQ(Compressor::parseCompression("uncompressed"), Compression::Uncompressed);
   EXPECT_EQ(Compressor::parseCompression("lz4"), Compression::Lz4);
   EXPECT_EQ(Compressor::parseCompression("zstd"), Compression::Zstd);
   // Case, a trailing space and the empty string all count. An unknown name yields an empty
   // optional, not a default and not an exception.
   for (const char* text : {"Zstd", "zstd ", "LZ4", "", "gzip"}) EXPECT_EQ(Compressor::parseCompression(text), std::nullopt) << text;
   EXPECT_STREQ(Compressor::compressionName(Compression::Zstd), "zstd");
}

TEST(Compressor, Lz4BoundOfTooLargeInputIsTheHeader) {
   // An input above the limit has no usable bound, and only the four header bytes remain. The
   // bound is therefore no sign that the input fits; the refusal comes from compress.
   EXPECT_EQ(lz4Bound(2113929217), 4u);
   EXPECT_GT(lz4Bound(2113929216), 2113929216u);
}

TEST(CompressionSettings, Defaults) {
   EXPECT_EQ(norda::zstdCompressionLevel.get(), 1u);
   // The default is asked for separately from the current value, so this holds even where the
   // setting has been changed. The level above is read as its current value and needs a process in
   // which nothing has set it.
   EXPECT_EQ(norda::defaultDatabaseCompression.getDefaultValue(), Compression::Lz4);
   EXPECT_EQ(norda::defaultDatabaseCompression.getName(), "default_database_compression");
   EXPECT_EQ(norda::zstdCompressionLevel.getName(), "zstd_compression_level");
}

TEST(CompressionSettings, DatabaseCompressionTakesTheNames) {
   auto& interpreter = norda::defaultDatabaseCompression.getInterpreter();
   EXPECT_EQ(interpreter.interpret("zstd").value, Compression::Zstd);
   EXPECT_EQ(interpreter.toString(Compression::Uncompressed), "uncompressed");
   auto refused = interpreter.interpret("gzip");
   // This has to stop the test on failure, because the next line dereferences the message, which
   // belongs to a refusal.
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_STREQ(refused.message->original(), "supported values are 'uncompressed', 'lz4', 'zstd'");
}

}
