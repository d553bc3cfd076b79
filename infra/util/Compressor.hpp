// Compression of stored objects: a plain copy, one LZ4 block behind a size header, or one zstd frame.
#pragma once

#include "infra/util/LocalizedException.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace norda {

class EnumMapper;
template <class T>
class Setting;

// A stateless compressor of one kind; instances may be shared by any number of
// threads. Buffers belong to the caller and only they are written.
class Compressor {
   public:
   // Stored with every object; the codes are part of the file format.
   enum class Compression : uint8_t { Uncompressed = 0, Lz4 = 1, Zstd = 2 };

   // Every failure of compression or decompression.
   class Exception : public LocalizedException {
      public:
      using LocalizedException::LocalizedException;
   };

   virtual ~Compressor();

   // Writes the compressed form into dst and returns its length.
   virtual uint64_t compress(void* dst, uint64_t dstCapacity, const void* src, uint64_t srcSize) const = 0;
   // Writes exactly dstSize bytes; a result of any other size throws.
   virtual void decompress(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize) const = 0;
   // The capacity compress needs for srcSize bytes.
   virtual uint64_t compressBound(uint64_t srcSize) const = 0;
   // The uncompressed size recorded in the compressed bytes.
   virtual uint64_t getDecompressedSize(const void* src, uint64_t srcSize) const = 0;
   virtual Compression getCompression() const = 0;

   // Uncompressed and zstd by their codes; every other code gives LZ4.
   static std::unique_ptr<Compressor> create(Compression compression);
   // The code whose name is exactly the text.
   static std::optional<Compression> parseCompression(std::string_view text);
   // "uncompressed", "lz4" or "zstd".
   static const char* compressionName(Compression compression);
   // The names in code order.
   static const EnumMapper& compressionNames();
};

// The object's bytes unchanged.
class NoopCompressor final : public Compressor {
   public:
   uint64_t compress(void* dst, uint64_t dstCapacity, const void* src, uint64_t srcSize) const override;
   void decompress(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize) const override;
   uint64_t compressBound(uint64_t srcSize) const override;
   uint64_t getDecompressedSize(const void* src, uint64_t srcSize) const override;
   Compression getCompression() const override;
};

// The uncompressed size as 32-bit little-endian, then one raw LZ4 block.
class Lz4Compressor final : public Compressor {
   public:
   // The largest input of one LZ4 block.
   static constexpr uint64_t maxInputSize = 0x7E000000;

   uint64_t compress(void* dst, uint64_t dstCapacity, const void* src, uint64_t srcSize) const override;
   void decompress(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize) const override;
   uint64_t compressBound(uint64_t srcSize) const override;
   uint64_t getDecompressedSize(const void* src, uint64_t srcSize) const override;
   Compression getCompression() const override;
};

// One standard zstd frame recording the content size.
class ZstdCompressor final : public Compressor {
   public:
   uint64_t compress(void* dst, uint64_t dstCapacity, const void* src, uint64_t srcSize) const override;
   void decompress(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize) const override;
   uint64_t compressBound(uint64_t srcSize) const override;
   uint64_t getDecompressedSize(const void* src, uint64_t srcSize) const override;
   Compression getCompression() const override;
};

extern Setting<unsigned> zstdCompressionLevel;                              // zstd_compression_level
extern Setting<Compressor::Compression> defaultDatabaseCompression;          // default_database_compression

}
