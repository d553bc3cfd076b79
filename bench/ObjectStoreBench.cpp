// Speed of bulk object writes through the object store into a database file, committed so the bytes are durable as a save leaves them, beside a plain sequential write of the same bytes with one fdatasync on the same disk; and the cost of verifying checksums when objects are read.
#include "bench/BenchDirectory.hpp"
#include "infra/osdep/File.hpp"
#include "infra/osdep/GrowableFile.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "rts/database/storage/FileStorageResource.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <any>
#include <memory>
#include <string>
#include <vector>

namespace {

using norda::bench::BenchDirectory;

// Every iteration writes this many bytes, as objects of the benchmark's size.
constexpr uint64_t bytesPerIteration = uint64_t{64} << 20;

std::vector<char> objectBytes(uint64_t size) {
   std::vector<char> bytes(size);
   for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
   return bytes;
}

// A new database file of either implementation of the local file storage.
std::shared_ptr<norda::StorageResource> createDatabaseFile(const std::string& path, bool mapped) {
   norda::StorageIdentifier identifier{path, "file"};
   auto& hook = norda::GrowableFile::noopOnAllocate();
   if (mapped) return norda::createFileStorageResource<norda::MmapStorageResource>(std::move(identifier), 1, true, false, hook);
   return norda::createFileStorageResource<norda::ExplicitIoStorageResource>(std::move(identifier), 1, true, false, hook);
}

// As a save writes table blocks: uncompressed, unencrypted objects into the database file, then
// one commit, which syncs the data and the new directory. mapped 1 is the mapped file (the
// default storage), 0 the one written with explicit positional writes.
void objectStoreWrites(benchmark::State& state) {
   const auto objectSize = static_cast<uint64_t>(state.range(0));
   const uint64_t objectCount = bytesPerIteration / objectSize;
   const std::vector<char> bytes = objectBytes(objectSize);
   BenchDirectory directory("norda-objectstore-bench");
   norda::LimitingTracker tracker("objectstore_bench", 0, nullptr);
   norda::ObjectStore store(tracker, nullptr);
   store.open(createDatabaseFile((directory.path / "db.norda").string(), state.range(1) != 0));
   for (auto _ : state) {
      // The same ids each time: the objects of the iteration before are replaced, so the file
      // stays near two iterations' bytes.
      for (uint32_t i = 0; i < objectCount; ++i) {
         norda::ObjectStoreWriter writer = store.insertBounded(
            norda::ObjectStoreId::make(norda::ObjectStoreId::RelationDataBlock, 0, 1, 0, i), objectSize,
            norda::Compressor::Compression::Uncompressed, norda::ObjectStoreId::noEncryptionSchemeId);
         writer.write(bytes.data(), bytes.size());
      }
      store.commit();
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
   if (auto resource = store.close()) resource->close();
}
BENCHMARK(objectStoreWrites)
   ->ArgNames({"objectSize", "mapped"})
   ->ArgsProduct({{1 << 20, 64 << 20}, {1, 0}})
   ->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads of committed uncompressed objects from the mapped database file, as a scan reads table
// blocks, with the checksum of each object verified on access (validate 1, the default) or not.
void objectStoreReads(benchmark::State& state) {
   const auto objectSize = static_cast<uint64_t>(state.range(0));
   const uint64_t objectCount = bytesPerIteration / objectSize;
   const std::vector<char> bytes = objectBytes(objectSize);
   BenchDirectory directory("norda-objectstore-bench");
   norda::LimitingTracker tracker("objectstore_bench", 0, nullptr);
   norda::ObjectStore store(tracker, nullptr);
   store.open(createDatabaseFile((directory.path / "db.norda").string(), true));
   auto id = [](uint32_t i) { return norda::ObjectStoreId::make(norda::ObjectStoreId::RelationDataBlock, 0, 1, 0, i); };
   for (uint32_t i = 0; i < objectCount; ++i)
      store.insert(id(i), bytes.data(), bytes.size(), norda::Compressor::Compression::Uncompressed,
         norda::ObjectStoreId::noEncryptionSchemeId);
   store.commit();
   norda::objectstoreValidateChecksums.setAnyValue(std::any(state.range(1) != 0));
   uint64_t checksum = 0;
   for (auto _ : state) {
      for (uint32_t i = 0; i < objectCount; ++i) {
         uint64_t size = 0;
         const auto* object = static_cast<const char*>(store.access(id(i), size));
         checksum += static_cast<unsigned char>(object[size - 1]);
      }
   }
   benchmark::DoNotOptimize(checksum);
   norda::objectstoreValidateChecksums.resetToDefault();
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
   if (auto resource = store.close()) resource->close();
}
BENCHMARK(objectStoreReads)
   ->ArgNames({"objectSize", "validate"})
   ->ArgsProduct({{64 << 10, 1 << 20}, {1, 0}})
   ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes in the same pieces written one after the other into a file, with one
// fdatasync at the end.
void plainFileWrites(benchmark::State& state) {
   const auto pieceSize = static_cast<uint64_t>(state.range(0));
   const uint64_t pieceCount = bytesPerIteration / pieceSize;
   const std::vector<char> bytes = objectBytes(pieceSize);
   BenchDirectory directory("norda-objectstore-bench");
   norda::File file;
   file.create(directory.path / "plain", false, norda::AccessMode::ReadWrite);
   for (auto _ : state) {
      for (uint64_t i = 0; i < pieceCount; ++i) file.pwrite(bytes.data(), bytes.size(), i * pieceSize);
      if (::fdatasync(file.getHandle()) != 0) state.SkipWithError("fdatasync failed");
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}
BENCHMARK(plainFileWrites)->ArgName("pieceSize")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}
