// Tests of the proxies of the chained and the open-addressing hash index: their table, and generated code (VM and
// machine code) that sets an index up in raw storage, fills, grows, changes, stores, loads, probes and tears it
// down through them, against an index given the same calls directly.
#include "cts/codegen/proxy/HashIndexProxy.hpp"
#include "cts/codegen/proxy/OAHashIndexProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/rts/index/IndexTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <vector>

namespace norda::codegen {
namespace {

using H = proxy::HashIndex;
using O = proxy::OAHashIndex;
// Checks the declarations of the hash index proxies, then drives both kinds of index through small
// generated functions that make one proxy call each. Every such function reads its operands from
// an Input block, so one calling convention serves all signatures. A test first defines its
// functions, then builds an index with direct calls and keeps its written bytes as the expected
// form. Each backend repeats the same calls on an index in raw storage, must write the same bytes,
// and reads them into a second index. Raw storage runs no constructor or destructor, so init has
// to come first and destroy last.
constexpr uint8_t I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Spells out by hand the result and parameter types of each proxy beside their IR kinds, so a
// changed signature has to be changed here too. For example, lookup takes an index pointer and an
// int64, hence PTR and I64. No index is built here and no generated code runs.
TEST(HashIndexProxyTest, EveryFunctionOfBothIndexesHasItsProxy) {
   const char* chained = "norda::HashIndex*";
   const char* open = "norda::OAHashIndex*";
   const char* entry = "norda::HashIndex::Entry*";
   const char* writer = "norda::ObjectStoreWriter*";
   const char* reader = "norda::ObjectStoreReader*";
   const test::ProxyRow rows[] = {
      {H::Pool::CallocateChunk::object(), H::Pool::CallocateChunk::binding(), entry, {"norda::HashIndex::Pool*"}, {{PTR, 0}}, 1},
      {H::Cinit::object(), H::Cinit::binding(), "void", {chained}, {{PTR, 0}}},
      {H::Cdestroy::object(), H::Cdestroy::binding(), "void", {chained}, {{PTR, 0}}},
      {H::Crehash::object(), H::Crehash::binding(), "void", {chained, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {H::Clookup::object(), H::Clookup::binding(), entry, {chained, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {H::Cinsert::object(), H::Cinsert::binding(), entry, {chained, "int64", "int64"}, {{PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {H::Cerase::object(), H::Cerase::binding(), "void", {chained, entry}, {{PTR, 0}, {PTR, 0}}, 1},
      {H::CwrittenSize::object(), H::CwrittenSize::binding(), "int64", {chained}, {{PTR, 0}}, 1},
      {H::Cwrite::object(), H::Cwrite::binding(), "void", {chained, writer}, {{PTR, 0}, {PTR, 0}}, 1},
      {H::Cread::object(), H::Cread::binding(), "void", {chained, reader}, {{PTR, 0}, {PTR, 0}}, 1},
      {O::Cinsert::object(), O::Cinsert::binding(), "void", {open, "int64", "int64"}, {{PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {O::Cerase::object(), O::Cerase::binding(), "void", {open, "int64", "int64"}, {{PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {O::Cupdate::object(), O::Cupdate::binding(), "void", {open, "int64", "int64", "int64"}, {{PTR, 0}, {I64, 0}, {I64, 0}, {I64, 0}}, 1},
      {O::Cinit::object(), O::Cinit::binding(), "void", {open, "int64"}, {{PTR, 0}, {I64, 0}}},
      {O::Cdestroy::object(), O::Cdestroy::binding(), "void", {open}, {{PTR, 0}}},
      {O::CwrittenSize::object(), O::CwrittenSize::binding(), "int64", {open}, {{PTR, 0}}, 1},
      {O::Cwrite::object(), O::Cwrite::binding(), "void", {open, writer}, {{PTR, 0}, {PTR, 0}}, 1},
      {O::Cread::object(), O::Cread::binding(), "void", {open, reader}, {{PTR, 0}, {PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read: the index, another object (a writer, a reader, an entry or a pool) and three
// numbers.
struct Input {
   // The field order is fixed by the byte offsets that define loads from: index at 0, other at 8,
   // then a, b and c at 16, 24 and 32. The defaults let a call name just its leading operands, so
   // {index, nullptr, 256} leaves b and c at 0.
   void* index = nullptr;
   void* other = nullptr;
   uint64_t a = 0, b = 0, c = 0;
};

// Functions input -> int64 of one proxy call each over an Input block.
class GeneratedIndexCalls : public testing::Test {
   protected:
   using V = values::RawValue;
   // Values loaded by the function being defined, usable only while its body is emitted.
   struct Operands {
      V index, other, a, b, c;
   };

   // Emits all five loads at the start of each function, even where the body uses fewer. The
   // braces fill Operands in member order, so the offsets here, the members there and the fields
   // of Input have to change together.
   ir::IRFunction define(const std::function<ir::IRValue(const Operands&)>& body) {
      return calls.define([&] {
         return body({calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), calls.load(16, ir::Type::Int64), calls.load(24, ir::Type::Int64),
                      calls.load(32, ir::Type::Int64)});
      });
   }
   // Lets a body for a void proxy be written as one expression, the call followed by none(); the
   // generated function then returns 0.
   ir::IRValue none() { return ir::IRValue::None; }
   // The generated functions return int64, so a pointer result has to leave as an integer. A null
   // pointer arrives as 0, which the tests check for.
   ir::IRValue address(V pointer) { return calls.ir.ptr2int(pointer.value); }

   // Runs body for each backend with run(function, input) calling a compiled function.
   void forEachBackend(const std::function<void(const std::function<uint64_t(ir::IRFunction, Input)>&)>& body) {
      // The block is taken by value, so each call has its own copy whose address stays valid until
      // the call returns. The spelled-out signature of run is also what allows a braced list as
      // its second argument.
      calls.forEachBackend([&](const test::GeneratedCalls::Run& call) { body([&](ir::IRFunction function, Input input) { return call(function, &input); }); });
   }

   // The bytes that the generated write function stores of the index into an object of size bytes.
   template <class Run>
   static std::vector<uint8_t> storedBy(const Run& run, ir::IRFunction write, void* index, uint64_t size) {
      std::vector<uint8_t> stored;
      {
         // The callback copies the bytes, so the result does not depend on the writer's buffer.
         // The inner scope ends the writer before stored is returned, so bytes handed over as late
         // as its destructor are still included.
         norda::ObjectStoreWriter writer(size, 0, ChecksumMode::None, [&](const void* data, uint64_t length) {
            stored.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
         });
         run(write, {index, &writer});
      }
      return stored;
   }

   test::GeneratedCalls calls;
};

// An index placed in raw storage, as partitions place theirs.
template <class Index>
struct RawIndex {
   // The pointer may be passed to init before an index exists there; anything else needs init to
   // have run. The launder gives access to the object that init created in the byte array.
   Index* get() { return std::launder(reinterpret_cast<Index*>(storage)); }
   // Left uninitialized, so init has to set up the index without counting on zeroed memory.
   alignas(Index) unsigned char storage[sizeof(Index)];
};

// The product wraps modulo 2^64. Because the multiplier is odd, different small i give different
// hashes, and the added 1 keeps i = 0 from giving hash 0, which payloadsOf takes for an empty
// slot.
uint64_t hashOf(uint64_t i) { return (i + 1) * 0x9E3779B97F4A7C15ull; }

// The payloads stored under hash in an open-addressing index, found along its probe path as generated lookups walk
// it.
std::vector<uint64_t> payloadsOf(const norda::OAHashIndex& index, uint64_t hash) {
   std::vector<uint64_t> payloads;
   const norda::OAHashIndex::Entry* table = index.getHashTable();
   // The high bits of the hash choose the first slot, and the mask wraps the walk around, which
   // needs a power of two as table size: with 64 slots, slot 63 is followed by 64 & 63 = 0. An
   // entry with hash 0 ends the walk, so the table must keep at least one free slot. Entries of
   // other hashes on the path are passed over, and several payloads under one hash are all
   // collected.
   for (uint64_t slot = hash >> index.getHashTableShift(); table[slot].hash != 0; slot = (slot + 1) & (index.getHashTableSize() - 1))
      if (table[slot].hash == hash) payloads.push_back(table[slot].data);
   return payloads;
}

TEST_F(GeneratedIndexCalls, TheChainedIndexThroughGeneratedCode) {
   const ir::IRFunction init = define([&](const Operands& o) { return H::Cinit::call(o.index), none(); });
   // Returns the address of the entry, so the test can see that the call gave one.
   const ir::IRFunction insert = define([&](const Operands& o) { return address(H::Cinsert::call(o.index, o.a, o.b)); });
   const ir::IRFunction rehash = define([&](const Operands& o) { return H::Crehash::call(o.index, o.a), none(); });
   const ir::IRFunction size = define([&](const Operands& o) { return H::CwrittenSize::call(o.index).value; });
   const ir::IRFunction write = define([&](const Operands& o) { return H::Cwrite::call(o.index, o.other), none(); });
   const ir::IRFunction read = define([&](const Operands& o) { return H::Cread::call(o.index, o.other), none(); });
   const ir::IRFunction lookup = define([&](const Operands& o) { return address(H::Clookup::call(o.index, o.a)); });
   const ir::IRFunction erase = define([&](const Operands& o) { return H::Cerase::call(o.index, o.other), none(); });
   // The pool travels in the second operand; the index is loaded but not used.
   const ir::IRFunction chunk = define([&](const Operands& o) { return address(H::Pool::CallocateChunk::call(o.other)); });
   const ir::IRFunction destroy = define([&](const Operands& o) { return H::Cdestroy::call(o.index), none(); });

   // 40 entries and a directory of at least 256 slots.
   RawIndex<norda::HashIndex> direct;
   norda::HashIndex::init(*direct.get());
   // The generated index gets the same inserts in the same order, followed by the same rehash,
   // because the written forms are compared byte for byte.
   for (uint64_t i = 0; i < 40; ++i) direct.get()->insert(hashOf(i), i);
   direct.get()->rehash(256);
   const std::vector<uint8_t> expected = norda::test::writtenForm(*direct.get());

   forEachBackend([&](const auto& run) {
      RawIndex<norda::HashIndex> generated, copy;
      run(init, {generated.get()});
      for (uint64_t i = 0; i < 40; ++i) EXPECT_NE(run(insert, {generated.get(), nullptr, hashOf(i), i}), 0u);
      run(rehash, {generated.get(), nullptr, 256});
      EXPECT_GE(generated.get()->getHashTableSize(), 256u);
      // The size has to match before anything is written, since the writer below is created with
      // the expected size.
      EXPECT_EQ(run(size, {generated.get()}), expected.size());
      const std::vector<uint8_t> stored = storedBy(run, write, generated.get(), expected.size());
      EXPECT_EQ(stored, expected);

      // Reading fills an index that already exists, so the copy needs its own init first.
      run(init, {copy.get()});
      norda::ObjectStoreReader reader(stored.data(), stored.size());
      run(read, {copy.get(), &reader});
      EXPECT_EQ(copy.get()->getEntryCount(), 40u);
      for (uint64_t i = 0; i < 40; ++i) {
         // Looked up directly, so a failure here points to the generated write or read and not to
         // the generated lookup.
         const norda::HashIndex::Entry* entry = copy.get()->lookup(hashOf(i));
         ASSERT_NE(entry, nullptr) << i;
         EXPECT_EQ(entry->data, i);
      }
      auto* found = reinterpret_cast<norda::HashIndex::Entry*>(static_cast<uintptr_t>(run(lookup, {copy.get(), nullptr, hashOf(5)})));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->data, 5u);
      // Erase takes the entry itself and not its hash, hence the lookup before it. The pointer
      // found is not used again after this call.
      run(erase, {copy.get(), found});
      EXPECT_EQ(run(lookup, {copy.get(), nullptr, hashOf(5)}), 0u);
      EXPECT_EQ(copy.get()->getEntryCount(), 39u);
      // Comes after the checks of content and count, and only needs to give a non-null entry. The
      // cast drops const because the input block holds plain pointers.
      auto* fresh = reinterpret_cast<norda::HashIndex::Entry*>(
         static_cast<uintptr_t>(run(chunk, {copy.get(), const_cast<norda::HashIndex::Pool*>(&copy.get()->getPool())})));
      EXPECT_NE(fresh, nullptr);
      // Both indexes are new for each backend, and nothing else would release what they hold.
      run(destroy, {generated.get()});
      run(destroy, {copy.get()});
   });
   norda::HashIndex::destroy(*direct.get());
}

TEST_F(GeneratedIndexCalls, TheOpenAddressingIndexThroughGeneratedCode) {
   const ir::IRFunction init = define([&](const Operands& o) { return O::Cinit::call(o.index, o.a), none(); });
   const ir::IRFunction insert = define([&](const Operands& o) { return O::Cinsert::call(o.index, o.a, o.b), none(); });
   // The one function here that uses all three numbers: hash, old payload and new payload.
   const ir::IRFunction update = define([&](const Operands& o) { return O::Cupdate::call(o.index, o.a, o.b, o.c), none(); });
   const ir::IRFunction erase = define([&](const Operands& o) { return O::Cerase::call(o.index, o.a, o.b), none(); });
   const ir::IRFunction size = define([&](const Operands& o) { return O::CwrittenSize::call(o.index).value; });
   const ir::IRFunction write = define([&](const Operands& o) { return O::Cwrite::call(o.index, o.other), none(); });
   const ir::IRFunction read = define([&](const Operands& o) { return O::Cread::call(o.index, o.other), none(); });
   const ir::IRFunction destroy = define([&](const Operands& o) { return O::Cdestroy::call(o.index), none(); });

   // 30 entries (the table doubles twice), payload 7 moved to 107, payload 8 erased.
   RawIndex<norda::OAHashIndex> direct;
   // The generated init is given the same 0, so both indexes start alike and their bytes can be
   // compared.
   norda::OAHashIndex::init(*direct.get(), 0);
   for (uint64_t i = 0; i < 30; ++i) direct.get()->insert(hashOf(i), i);
   direct.get()->update(hashOf(7), 7, 107);
   direct.get()->erase(hashOf(8), 8);
   // Taken after the update and the erase, so the expected bytes include the effect of both.
   const std::vector<uint8_t> expected = norda::test::writtenForm(*direct.get());

   forEachBackend([&](const auto& run) {
      RawIndex<norda::OAHashIndex> generated, copy;
      run(init, {generated.get(), nullptr, 0});
      for (uint64_t i = 0; i < 30; ++i) run(insert, {generated.get(), nullptr, hashOf(i), i});
      run(update, {generated.get(), nullptr, hashOf(7), 7, 107});
      run(erase, {generated.get(), nullptr, hashOf(8), 8});
      // Comparing the whole list shows that 107 replaced 7 and was not added beside it. Payload 8
      // must leave an empty list, and the untouched payload 9 must still be reachable along its
      // probe path.
      EXPECT_EQ(payloadsOf(*generated.get(), hashOf(7)), std::vector<uint64_t>{107});
      EXPECT_EQ(payloadsOf(*generated.get(), hashOf(8)), std::vector<uint64_t>{});
      EXPECT_EQ(payloadsOf(*generated.get(), hashOf(9)), std::vector<uint64_t>{9});
      EXPECT_EQ(run(size, {generated.get()}), expected.size());
      const std::vector<uint8_t> stored = storedBy(run, write, generated.get(), expected.size());
      EXPECT_EQ(stored, expected);
      run(init, {copy.get(), nullptr, 0});
      norda::ObjectStoreReader reader(stored.data(), stored.size());
      run(read, {copy.get(), &reader});
      // Writing the copy again must reproduce the bytes it was read from; the check after it walks
      // the copy's own table to see that the entry can also be found.
      EXPECT_EQ(norda::test::writtenForm(*copy.get()), expected);
      EXPECT_EQ(payloadsOf(*copy.get(), hashOf(7)), std::vector<uint64_t>{107});
      run(destroy, {generated.get()});
      run(destroy, {copy.get()});
   });
   // The direct index also lies in raw storage, so it needs its own destroy.
   norda::OAHashIndex::destroy(*direct.get());
}

}
}
