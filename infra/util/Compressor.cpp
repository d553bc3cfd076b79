// The three compressors, their stored layouts and the compression settings.
#include "infra/util/Compressor.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/Setting.hpp"

#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace norda {

namespace {

// Converts object bytes to and from three stored forms behind one interface. A writer sizes its
// buffer with compressBound and then calls compress; a reader sizes its buffer with
// getDecompressedSize and passes that size to decompress, which demands an exact match. The stored
// bytes do not carry the code of their kind, so the caller has to keep it to choose the right
// compressor again. The compressors hold no state, and zstd takes its level from a global setting.
// Failures detected here are thrown as Compressor::Exception.
constexpr const char* modulePath = "norda/infra/util/Compressor";
// Four bytes are enough because maxInputSize is below 2^32.
constexpr uint64_t lz4HeaderSize = 4;

// The numbers must equal the codes of Compressor::Compression, since parseCompression and
// compressionName cast between the two without a table.
constexpr EnumMapper::Entry compressionEntries[] = {
   {"uncompressed", 0},
   {"lz4", 1},
   {"zstd", 2},
};
// Being constexpr, the mapper is ready before the settings below are constructed at program start,
// one of which takes it as an argument.
constexpr EnumMapper compressionMapper(compressionEntries);

template <typename... Args>
[[noreturn]] void fail(const char* messageTemplate, const Args&... args) {
   if constexpr (sizeof...(Args) == 0)
      throw Compressor::Exception(LocalizedString(modulePath, messageTemplate));
   else
      throw Compressor::Exception(LocalizedString(modulePath, messageTemplate, args...));
}

// Both readers of the LZ4 layout check for this before they subtract the header size, because the
// unsigned difference would wrap to a huge length.
[[noreturn]] void failLz4TooShort() {
   fail("LZ4 compressed data corrupted: data too short. The database is corrupt and needs to be re-created.");
}

// The LZ4 library takes 32-bit signed sizes; larger capacities are clamped.
int lz4Size(uint64_t size) { return static_cast<int>(std::min<uint64_t>(size, INT_MAX)); }

}

Setting<unsigned> zstdCompressionLevel(0, "zstd_compression_level", "The compression level used by Zstd", 1);
// The interpreter uses the same mapper as parseCompression, so a new name in the table reaches
// both.
Setting<Compressor::Compression> defaultDatabaseCompression(
   SettingOptions::Mutable, "default_database_compression",
   "Default database compression when creating a database (values: uncompressed, lz4, zstd)",
   Compressor::Compression::Lz4,
   std::make_unique<EnumMapperSettingInterpreter<Compressor::Compression>>(compressionMapper));

Compressor::~Compressor() = default;

// The result is never null: Lz4 has no case of its own and shares the default with unknown codes.
std::unique_ptr<Compressor> Compressor::create(Compression compression) {
   switch (compression) {
      case Compression::Uncompressed: return std::make_unique<NoopCompressor>();
      case Compression::Zstd: return std::make_unique<ZstdCompressor>();
      default: return std::make_unique<Lz4Compressor>();
   }
}

std::optional<Compressor::Compression> Compressor::parseCompression(std::string_view text) {
   // valueOf takes a C string, while a string_view need not end in a NUL byte, hence the copy.
   int32_t value = compressionMapper.valueOf(std::string(text).c_str());
   // The marker for an unknown name has to be caught before the cast, as it is no compression
   // code.
   if (value == EnumMapper::noValue) return std::nullopt;
   return static_cast<Compression>(value);
}

const char* Compressor::compressionName(Compression compression) {
   return compressionMapper.nameOf(static_cast<int32_t>(compression));
}

const EnumMapper& Compressor::compressionNames() { return compressionMapper; }

// Unlike the other two kinds, this one wants the capacity to equal the source size: 100 bytes of
// room for a 90-byte object is an error.
uint64_t NoopCompressor::compress(void* dst, uint64_t dstCapacity, const void* src, uint64_t srcSize) const {
   if (dstCapacity != srcSize)
      fail("noop compression error: target length {0} does not match source length {1}", dstCapacity, srcSize);
   // memcpy must not be given null pointers even for a length of zero, so empty objects skip it.
   if (srcSize) std::memcpy(dst, src, srcSize);
   return srcSize;
}

void NoopCompressor::decompress(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize) const {
   if (srcSize != dstSize)
      fail("noop decompression error: actual decompressed size {0} does not match expected {1}. The database is "
           "corrupt and needs to be re-created.",
           srcSize, dstSize);
   if (srcSize) std::memcpy(dst, src, srcSize);
}

// Has to be the exact size, because compress rejects a larger buffer too.
uint64_t NoopCompressor::compressBound(uint64_t srcSize) const { return srcSize; }

uint64_t NoopCompressor::getDecompressedSize(const void*, uint64_t srcSize) const { return srcSize; }

// Passing this code to create gives a compressor of the same kind.
Compressor::Compression NoopCompressor::getCompression() const { return Compression::Uncompressed; }

uint64_t Lz4Compressor::compress(void* dst, uint64_t dstCapacity, const void* src, uint64_t srcSize) const {
   // Must come before the capacity check: for oversized input compressBound returns just the
   // header size, which nearly any buffer would satisfy. It also keeps the later cast of srcSize
   // to int in range.
   if (srcSize > maxInputSize)
      fail("LZ4 compression error: can only compress blocks up to {0}, but was given block with length {1}",
           maxInputSize, srcSize);
   // Also guarantees at least four bytes of capacity, so the subtraction for the block's room
   // cannot wrap.
   if (compressBound(srcSize) > dstCapacity)
      fail("LZ4 compression error: target length {0} is too small for source length {1}", dstCapacity, srcSize);
   auto out = static_cast<unsigned char*>(dst);
   // The capacity check leaves room for the whole block, so the call cannot fail.
   int blockLength = LZ4_compress_default(static_cast<const char*>(src), reinterpret_cast<char*>(out + lz4HeaderSize),
                                          static_cast<int>(srcSize), lz4Size(dstCapacity - lz4HeaderSize));
   // Writes the lowest byte first whatever the byte order of the machine: a size of 1000 (0x3E8)
   // becomes E8 03 00 00. The block starts behind these bytes and is not touched.
   for (unsigned i = 0; i < lz4HeaderSize; ++i) out[i] = static_cast<unsigned char>(srcSize >> (8 * i));
   return static_cast<uint64_t>(blockLength) + lz4HeaderSize;
}

void Lz4Compressor::decompress(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize) const {
   if (srcSize < lz4HeaderSize) failLz4TooShort();
   // The size header is not consulted: the caller knows the size it expects.
   int result = LZ4_decompress_safe(static_cast<const char*>(src) + lz4HeaderSize, static_cast<char*>(dst),
                                    lz4Size(srcSize - lz4HeaderSize), lz4Size(dstSize));
   // The library returns a negative number for a malformed block and also when the output would
   // not fit into dst.
   if (result < 0)
      fail("LZ4 decompression error: generic - {0}. The database is corrupt and needs to be re-created.", result);
   // A block that ends early is valid for the library but leaves part of dst unwritten, so it is
   // refused here. An expected size above INT_MAX also ends here, since the result is an int.
   if (static_cast<uint64_t>(result) != dstSize)
      fail("LZ4 decompression error: actual decompressed size {0} does not match expected {1}. The database is "
           "corrupt and needs to be re-created.",
           result, dstSize);
}

uint64_t Lz4Compressor::compressBound(uint64_t srcSize) const {
   // The library's bound is 0 for inputs it cannot take.
   if (srcSize > maxInputSize) return lz4HeaderSize;
   return static_cast<uint64_t>(LZ4_compressBound(static_cast<int>(srcSize))) + lz4HeaderSize;
}

// The header is checked against the compressed length, so that a damaged one cannot make a caller
// reserve up to 4 GiB for a few bytes. With srcSize 14, ten block bytes allow a quotient of 11: a
// size of 3071 passes and 3072 is refused.
uint64_t Lz4Compressor::getDecompressedSize(const void* src, uint64_t srcSize) const {
   if (srcSize < lz4HeaderSize) failLz4TooShort();
   auto in = static_cast<const unsigned char*>(src);
   uint32_t size = 0;
   // Each byte is widened to unsigned first, because shifting a promoted int by 24 could reach its
   // sign bit.
   for (unsigned i = 0; i < lz4HeaderSize; ++i) size |= uint32_t(in[i]) << (8 * i);
   // A compressed byte stands for at most 255 bytes of a match, and the last literals are stored as they are.
   if (size / 256 > srcSize - lz4HeaderSize + 1)
      fail("LZ4 decompression error: decompressed size {0} cannot come from {1} compressed bytes. The database is "
           "corrupt and needs to be re-created.",
           uint64_t{size}, srcSize);
   return size;
}

Compressor::Compression Lz4Compressor::getCompression() const { return Compression::Lz4; }

uint64_t ZstdCompressor::compress(void* dst, uint64_t dstCapacity, const void* src, uint64_t srcSize) const {
   if (ZSTD_compressBound(srcSize) > dstCapacity)
      fail("Zstd compression error: target length {0} is too small for source length {1}", dstCapacity, srcSize);
   // Read on every call, so that a new level applies to the next object.
   unsigned level = zstdCompressionLevel.get();
   size_t result = ZSTD_compress(dst, dstCapacity, src, srcSize, static_cast<int>(level));
   // Errors arrive in the same size_t as lengths, so this test has to precede any use of the
   // result as a length.
   if (ZSTD_isError(result))
      fail("error while compressing object: error code: {0} - {1}", static_cast<uint64_t>(result),
           ZSTD_getErrorName(result));
   return result;
}

void ZstdCompressor::decompress(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize) const {
   // A library error code shows as its number.
   uint64_t result = ZSTD_decompress(dst, dstSize, src, srcSize);
   // Library error codes lie at the very top of the size_t range, so this one comparison catches
   // failures as well as wrong lengths.
   if (result != dstSize)
      fail("Zstd decompression error: actual decompressed size {0} does not match expected {1}. The database is "
           "corrupt and needs to be re-created.",
           result, dstSize);
}

uint64_t ZstdCompressor::compressBound(uint64_t srcSize) const { return ZSTD_compressBound(srcSize); }

uint64_t ZstdCompressor::getDecompressedSize(const void* src, uint64_t srcSize) const {
   // Every frame this system writes records its size; the library's two special values are no sizes.
   unsigned long long size = ZSTD_getFrameContentSize(src, srcSize);
   // Both special values are huge numbers, so they are sorted out before the plausibility check,
   // which would otherwise report them as sizes.
   if (size == ZSTD_CONTENTSIZE_UNKNOWN)
      fail("Zstd decompression error: the frame does not record its decompressed size. The database is corrupt and "
           "needs to be re-created.");
   if (size == ZSTD_CONTENTSIZE_ERROR)
      fail("Zstd decompression error: the frame header is damaged. The database is corrupt and needs to be "
           "re-created.");
   // A block of at most 128 KiB takes at least four bytes (its header and one repeated byte).
   if (size / (uint64_t{128} << 10) > srcSize / 4 + 1)
      fail("Zstd decompression error: decompressed size {0} cannot come from {1} compressed bytes. The database is "
           "corrupt and needs to be re-created.",
           static_cast<uint64_t>(size), srcSize);
   // For srcSize 20 the check above allows a quotient of 6, so sizes up to 917503 get here and
   // 917504, seven full blocks, does not.
   return size;
}

Compressor::Compression ZstdCompressor::getCompression() const { return Compression::Zstd; }

}
