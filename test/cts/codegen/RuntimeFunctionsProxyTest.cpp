// Tests of the proxies of the general run-time functions: the table of their signatures and bindings, and
// generated code (VM and machine code) that hashes bytes, keeps a partition's set of deleted rows, takes storage,
// empties a string cell and reserves room in an output buffer through them, against the functions called directly.
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/script/ScriptString.hpp"
#include "rts/runtime/script/SprintfFlags.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::RuntimeFunctions;
using R = norda::RuntimeFunctions;
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, F64 = ir::Type::Float64, D128 = ir::Type::Data128,
                  PTR = ir::Type::Ptr;
constexpr uint32_t readOnly = ir::FunctionFlags::ReadOnly;

TEST(RuntimeFunctionsProxyTest, SignaturesOfHashesDeletedRowsStorageAndBuffers) {
   const char* region = "norda::MemoryRegion*";
   const char* set = "norda::MatchCollector*";
   const char* setCell = "norda::MatchCollector**";
   const char* record = "norda::VersionRecord*";
   const char* slot = "norda::VersionRecord**";
   // Lengths and seeds are unsigned, so their kinds below carry sign 0. The string forms replace
   // pointer and length by one data128.
   const std::vector<std::string> bytes{"int8*", "int64", "int64"}, string{"data128", "int64"};
   const std::vector<std::pair<uint8_t, uint8_t>> bytesKinds{{PTR, 0}, {I64, 0}, {I64, 0}}, stringKinds{{D128, 0}, {I64, 0}};
   // In the rows of the hash functions the numbers after the kinds are isMember, resultSigned and
   // the flags. Rows that stop after the kinds leave these to the defaults of the row type. A
   // parameter of type MatchCollector** is the address of the set's pointer, passed where a call
   // may create or drop the set; MatchCollector* is passed where it is only used.
   const test::ProxyRow rows[] = {
      {P::Chash64::object(), P::Chash64::binding(), "int64", bytes, bytesKinds, 0, 0, readOnly},
      {P::Chash64crc::object(), P::Chash64crc::binding(), "int64", bytes, bytesKinds, 0, 0, readOnly},
      {P::Chash64aes::object(), P::Chash64aes::binding(), "int64", bytes, bytesKinds, 0, 0, readOnly},
      {P::Chash64String::object(), P::Chash64String::binding(), "int64", string, stringKinds, 0, 0, readOnly},
      {P::Chash64crcString::object(), P::Chash64crcString::binding(), "int64", string, stringKinds, 0, 0, readOnly},
      {P::Chash64aesString::object(), P::Chash64aesString::binding(), "int64", string, stringKinds, 0, 0, readOnly},
      {P::CinsertInSummary::object(), P::CinsertInSummary::binding(), "void", {"int32*", "int64"}, {{PTR, 0}, {I64, 0}}},
      {P::CremoveFromSummary::object(), P::CremoveFromSummary::binding(), "void", {"int32*", "int64"}, {{PTR, 0}, {I64, 0}}},
      {P::CgetStaticDeleted::object(), P::CgetStaticDeleted::binding(), record, {}, {}},
      {P::CgetFirstDeleted::object(), P::CgetFirstDeleted::binding(), "int64", {set}, {{PTR, 0}}},
      {P::CmarkDeleted::object(), P::CmarkDeleted::binding(), "int64", {set, "int64", "int64", "int32*", slot},
       {{PTR, 0}, {I64, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}}},
      {P::CsetDeleted::object(), P::CsetDeleted::binding(), "void", {region, setCell, "int32*", slot, "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}}},
      {P::CsetNotDeleted::object(), P::CsetNotDeleted::binding(), "void", {region, setCell, "int32*", "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}}},
      {P::CcollectDeleted::object(), P::CcollectDeleted::binding(), "int1", {region, setCell, "int32*", slot, "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}}},
      {P::CwriteDeleted::object(), P::CwriteDeleted::binding(), "void", {"norda::ObjectStoreWriter*", set}, {{PTR, 0}, {PTR, 0}}},
      {P::CreadDeleted::object(), P::CreadDeleted::binding(), "void", {"norda::ObjectStoreReader*", region, setCell},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}}},
      {P::CallocOnNode::object(), P::CallocOnNode::binding(), "int8*", {"int64", "int64"}, {{I64, 0}, {I64, 0}}},
      {P::CfreeOnNode::object(), P::CfreeOnNode::binding(), "void", {"int64", "int8*", "int64"}, {{I64, 0}, {PTR, 0}, {I64, 0}}},
      {P::CresetString::object(), P::CresetString::binding(), "void", {"data128*", region}, {{PTR, 0}, {PTR, 0}}},
      {P::CwriteToBuffer::object(), P::CwriteToBuffer::binding(), "int8*", {"int8*", "int64", "int64"}, {{PTR, 0}, {I64, 0}, {I64, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the hash functions read and where their hashes go: hash64, hash64crc and hash64aes in that order.
struct HashInput {
   // The generated code reads these three at the literal offsets 0, 8 and 16, so their order and
   // sizes must not change without it.
   const char* bytes = nullptr;
   uint64_t length = 0;
   uint64_t seed = 0;
   uint64_t hashes[3] = {};
};
// The generated code finds these members through offsetof, so it follows a change of the layout.
struct StringHashInput {
   RuntimeString string;
   uint64_t seed = 0;
   uint64_t hashes[3] = {};
};

TEST(RuntimeFunctionsProxyTest, GeneratedHashesOfBytesAndStringsAgreeWithTheDirectOnes) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // The code is built once, before any backend runs. It takes its input from a block whose
   // address is passed at run time, so one function serves all texts and seeds.
   const ir::IRFunction hashAll = calls.define([&] {
      const V bytes = calls.load(0, ir::Type::Ptr), length = calls.load(8, ir::Type::Int64), seed = calls.load(16, ir::Type::Int64);
      const V results[] = {P::Chash64::call(bytes, length, seed), P::Chash64crc::call(bytes, length, seed), P::Chash64aes::call(bytes, length, seed)};
      // Results go back through the block because one call yields three hashes: element i lies 8 *
      // i bytes behind the first.
      for (size_t i = 0; i < 3; ++i) ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(HashInput, hashes) + 8 * i), results[i].value, {});
      // None as the value means that the generated function returns nothing.
      return ir::IRValue::None;
   });
   const ir::IRFunction hashStrings = calls.define([&] {
      const V string = calls.load(offsetof(StringHashInput, string), ir::Type::Data128),
              seed = calls.load(offsetof(StringHashInput, seed), ir::Type::Int64);
      // The order has to match that of the byte forms above, since the results are compared index
      // by index.
      const V results[] = {P::Chash64String::call(string, seed), P::Chash64crcString::call(string, seed), P::Chash64aesString::call(string, seed)};
      for (size_t i = 0; i < 3; ++i)
         ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(StringHashInput, hashes) + 8 * i), results[i].value, {});
      return ir::IRValue::None;
   });

   // Lengths 0, 3 and 8 and a long one: no input, part of a word, one full word, and several words
   // in a string that cannot hold its bytes inline.
   const std::string texts[] = {"", "abc", "exactly8", "a text longer than one word and a string's inline bytes"};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const std::string& text : texts) {
         // Zero, and a seed with bits in both halves, which would show a seed cut to 32 bits.
         for (uint64_t seed : {uint64_t{0}, uint64_t{0x9e3779b97f4a7c15}}) {
            SCOPED_TRACE("\"" + text + "\" seed " + std::to_string(seed));
            HashInput input;
            input.bytes = text.data();
            input.length = text.size();
            input.seed = seed;
            // Has to run before the string forms, whose results are compared with the hashes left
            // in input.
            call(hashAll, &input);
            EXPECT_EQ(input.hashes[0], R::hash64(text.data(), text.size(), seed));
            EXPECT_EQ(input.hashes[1], R::hash64crc(text.data(), text.size(), seed));
            EXPECT_EQ(input.hashes[2], R::hash64aes(text.data(), text.size(), seed));
            // The string forms read a run-time string in place of the bytes and their length.
            StringHashInput strings;
            strings.string = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
            strings.seed = seed;
            call(hashStrings, &strings);
            // The byte hashes were just checked against the direct functions, so equality here
            // ties the string forms to those as well.
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(strings.hashes[i], input.hashes[i]) << i;
         }
      }
   });
}

// What the bookkeeping of deleted rows reads: a partition's region, its set, a summary word and version slots.
struct Deleted {
   MemoryRegion* region = nullptr;
   // The calls that change the set receive the address of this member. setDeleted replaces null by
   // a new set, and setNotDeleted resets it to null when the last row leaves.
   MatchCollector* set = nullptr;
   // Each word holds a range of rows: the first in the upper 16 bits, one past the last in the
   // lower 16 bits.
   uint32_t* summary = nullptr;
   VersionRecord** versions = nullptr;
   // tupleId serves the calls for a single row; first and end bound the half-open range that
   // markDeleted works on.
   uint64_t tupleId = 0, first = 0, end = 0;
   ObjectStoreWriter* writer = nullptr;
   ObjectStoreReader* reader = nullptr;
   // Separate from set, so that the set read back can be compared while the original is still in
   // use.
   MatchCollector* readSet = nullptr;
   VersionRecord* marker = nullptr;
};

TEST(RuntimeFunctionsProxyTest, GeneratedCodeKeepsTheSetOfDeletedRowsWithItsSlotsAndSummary) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   // These helpers are functions, not values, because a load belongs to the generated function it
   // was emitted in. Every definition below emits loads of its own.
   auto field = [&](size_t offset, ir::Type::Kind kind) { return calls.load(static_cast<int64_t>(offset), kind); };
   auto region = [&] { return field(offsetof(Deleted, region), ir::Type::Ptr); };
   // The address of the member and not its content, since the callee may store another pointer
   // there.
   auto setCell = [&] { return calls.value(calls.at(offsetof(Deleted, set))); };
   auto word = [&] { return field(offsetof(Deleted, summary), ir::Type::Ptr); };
   auto tupleId = [&] { return field(offsetof(Deleted, tupleId), ir::Type::Int64); };
   // The version slot of the tuple: versions + 8 * tupleId.
   auto slot = [&] {
      const ir::IRValue index[] = {tupleId().value};
      return calls.value(ir.gep(ir::Type(ir::Type::Ptr), field(offsetof(Deleted, versions), ir::Type::Ptr).value, index));
   };
   // The comma operator emits the call for its effect and then yields None, so the generated
   // function returns nothing. The other definitions of calls without a result do the same.
   const ir::IRFunction setDeleted = calls.define([&] { return P::CsetDeleted::call(region(), setCell(), word(), slot(), tupleId()), ir::IRValue::None; });
   const ir::IRFunction setNotDeleted = calls.define([&] { return P::CsetNotDeleted::call(region(), setCell(), word(), tupleId()), ir::IRValue::None; });
   // A run answers a 64-bit value, so the int1 is widened; the test then sees exactly 0 or 1.
   const ir::IRFunction collect =
      calls.define([&] { return ir.zext(P::CcollectDeleted::call(region(), setCell(), word(), slot(), tupleId()).value, I64); });
   const ir::IRFunction firstDeleted = calls.define([&] { return P::CgetFirstDeleted::call(field(offsetof(Deleted, set), ir::Type::Ptr)).value; });
   // Passes the start of the version array, unlike the calls for one row, which get the address of
   // that row's slot.
   const ir::IRFunction mark = calls.define([&] {
      return P::CmarkDeleted::call(field(offsetof(Deleted, set), ir::Type::Ptr), field(offsetof(Deleted, first), ir::Type::Int64),
                                   field(offsetof(Deleted, end), ir::Type::Int64), word(), field(offsetof(Deleted, versions), ir::Type::Ptr))
         .value;
   });
   const ir::IRFunction marker = calls.define([&] {
      // getStaticDeleted has no arguments to take the CodeGen from, so it is passed explicitly.
      // The result is a pointer and goes back through the block.
      ir.store(ir::Type(ir::Type::Ptr), calls.at(offsetof(Deleted, marker)), P::CgetStaticDeleted::call(calls.codegen).value, {});
      return ir::IRValue::None;
   });
   const ir::IRFunction remove = calls.define([&] { return P::CremoveFromSummary::call(word(), tupleId()), ir::IRValue::None; });
   const ir::IRFunction write = calls.define([&] {
      return P::CwriteDeleted::call(field(offsetof(Deleted, writer), ir::Type::Ptr), field(offsetof(Deleted, set), ir::Type::Ptr)), ir::IRValue::None;
   });
   const ir::IRFunction read = calls.define([&] {
      // The cell of readSet is passed by address: reading creates a set in the region and stores
      // its pointer there.
      return P::CreadDeleted::call(field(offsetof(Deleted, reader), ir::Type::Ptr), region(), calls.value(calls.at(offsetof(Deleted, readSet)))),
             ir::IRValue::None;
   });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // The state is created anew for each backend, so the second one does not start from the sets
      // and slots the first left behind.
      std::vector<VersionRecord*> versions(2048, nullptr);
      std::vector<uint32_t> summary(2, 0);
      Deleted d;
      d.region = &resources.memory;
      d.summary = summary.data();
      d.versions = versions.data();
      // The marker is one shared record. Slots are compared with its address, not with its
      // contents.
      VersionRecord* const deletedMarker = R::getStaticDeleted();
      call(marker, &d);
      EXPECT_EQ(d.marker, deletedMarker);
      // Rows 7, 3 and 9 deleted: the set is created on the first, the slots hold the marker, the word covers them.
      for (uint64_t tuple : {7, 3, 9}) {
         d.tupleId = tuple;
         call(setDeleted, &d);
         EXPECT_EQ(versions[tuple], deletedMarker);
      }
      ASSERT_NE(d.set, nullptr);
      EXPECT_EQ(d.set->size(), 3u);
      // The smallest row of the set, not the one inserted first, which was 7.
      EXPECT_EQ(call(firstDeleted, &d), 3u);
      // Rows 3 to 9 as a range: 3 in the upper half and 9 + 1 = 10 in the lower.
      EXPECT_EQ(summary[0], (3u << 16) | 10u);
      // A slot without the marker is not collected; one with it leaves the set and is cleared.
      d.tupleId = 5;
      // Row 5 was not deleted, so its slot is null. The call answers 0 and leaves the set as it
      // is.
      EXPECT_EQ(call(collect, &d), 0u);
      d.tupleId = 3;
      EXPECT_EQ(call(collect, &d), 1u);
      EXPECT_EQ(versions[3], nullptr);
      // With 3 gone, the smallest remaining row is 7.
      EXPECT_EQ(call(firstDeleted, &d), 7u);
      // The word still may cover rows without versions: it moves its ends by one row at a time.
      EXPECT_EQ(summary[0], (4u << 16) | 10u);

      // The set's serial form read back into a new set.
      std::vector<uint8_t> bytes(4096);
      {
         // The inner scope ends the writer before the reader opens the same bytes. d.writer is not
         // used after that.
         norda::ObjectStoreWriter writer(bytes.data(), bytes.size(), 0, ChecksumMode::None, [](const void*, uint64_t) {});
         d.writer = &writer;
         call(write, &d);
      }
      norda::ObjectStoreReader reader(bytes.data(), bytes.size());
      d.reader = &reader;
      call(read, &d);
      ASSERT_NE(d.readSet, nullptr);
      // Row 3 was collected before the set was written, so 7 and 9 remain.
      EXPECT_EQ(d.readSet->size(), 2u);
      EXPECT_EQ(d.readSet->front(), 7u);
      EXPECT_EQ(d.readSet->back(), 9u);

      // Marking the read set's members of [8, 2000) into fresh slots and words.
      std::vector<VersionRecord*> fresh(2048, nullptr);
      std::vector<uint32_t> freshSummary(2, 0);
      // The copy keeps the region but gets its own set, slots and word, so marking leaves d as it
      // was for the steps that follow.
      Deleted m = d;
      m.set = d.readSet;
      m.versions = fresh.data();
      m.summary = freshSummary.data();
      m.first = 8;
      m.end = 2000;
      // Of the members 7 and 9 only 9 lies in [8, 2000), so one row is marked.
      EXPECT_EQ(call(mark, &m), 1u);
      EXPECT_EQ(fresh[9], deletedMarker);
      EXPECT_EQ(fresh[7], nullptr);
      // The fresh word covers just row 9: first 9, end 10.
      EXPECT_EQ(freshSummary[0], (9u << 16) | 10u);
      // Narrowing the word at either end of its range, never inside it.
      freshSummary[0] = (4u << 16) | 12u;
      for (uint64_t tuple : {uint64_t{7}, uint64_t{4}, uint64_t{11}, uint64_t{1024 + 6}}) {
         // The direct call works on a copy taken before the generated one, so both start from the
         // same word.
         uint32_t direct = freshSummary[0];
         R::removeFromSummary(&direct, tuple);
         m.tupleId = tuple;
         call(remove, &m);
         EXPECT_EQ(freshSummary[0], direct) << tuple;
      }
      // Traced from the range 4 to 12: 7 lies inside and changes nothing, 4 is the first row and
      // moves the start to 5, 11 is the last and moves the end to 11. The final tuple leaves the
      // word alone.
      EXPECT_EQ(freshSummary[0], (5u << 16) | 11u);
      // No call empties this set, so the test destroys it itself, in the region it was created in.
      // After this neither d.readSet nor m.set may be used.
      R::destroyMatchCollector(resources.memory, d.readSet);

      // The last rows leave the set, which is destroyed once empty.
      for (uint64_t tuple : {7, 9}) {
         d.tupleId = tuple;
         call(setNotDeleted, &d);
      }
      EXPECT_EQ(d.set, nullptr);
      // From the range 4 to 10: removing 7 changes nothing as it lies inside, removing 9 moves the
      // end to 9. The word is not reset although the set is gone.
      EXPECT_EQ(summary[0], (4u << 16) | 9u);
   });
}

// What the storage, string and buffer functions read.
struct Storage {
   // Read by the release as well as by the allocation, so it must keep its value between the two.
   uint64_t size = 0;
   void* block = nullptr;
   // A pointer to the string and not the string itself, because resetString changes it in place.
   RuntimeString* cell = nullptr;
   MemoryRegion* region = nullptr;
   std::vector<uint8_t>* buffer = nullptr;
   uint64_t length = 0;
   // Receives the position that writeToBuffer returned.
   uint8_t* reserved = nullptr;
};

TEST(RuntimeFunctionsProxyTest, GeneratedCodeTakesStorageEmptiesStringCellsAndReservesBufferRoom) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   auto field = [&](size_t offset, ir::Type::Kind kind) { return calls.load(static_cast<int64_t>(offset), kind); };
   // Takes a block of the size on node 1, fills its first byte with 0x5a and stores the block.
   const ir::IRFunction allocate = calls.define([&] {
      const ir::IRValue block = P::CallocOnNode::call(calls.value(ir.constInt64(1)), field(offsetof(Storage, size), ir::Type::Int64)).value;
      ir.store(ir::Type(ir::Type::Ptr), calls.at(offsetof(Storage, block)), block, {});
      return ir::IRValue::None;
   });
   const ir::IRFunction release = calls.define([&] {
      // The release repeats the node and the size of the allocation, since the block itself is
      // passed as a bare pointer.
      return P::CfreeOnNode::call(calls.value(ir.constInt64(1)), field(offsetof(Storage, block), ir::Type::Ptr), field(offsetof(Storage, size), ir::Type::Int64)),
             ir::IRValue::None;
   });
   const ir::IRFunction reset = calls.define([&] {
      return P::CresetString::call(field(offsetof(Storage, cell), ir::Type::Ptr), field(offsetof(Storage, region), ir::Type::Ptr)), ir::IRValue::None;
   });
   // Reserves the length at the buffer's end (file descriptor -1: nothing is written while it is small).
   const ir::IRFunction reserve = calls.define([&] {
      const ir::IRValue room = P::CwriteToBuffer::call(field(offsetof(Storage, buffer), ir::Type::Ptr), calls.value(ir.constInt64(-1)),
                                                       field(offsetof(Storage, length), ir::Type::Int64))
                                  .value;
      ir.store(ir::Type(ir::Type::Ptr), calls.at(offsetof(Storage, reserved)), room, {});
      return ir::IRValue::None;
   });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      Storage s;
      s.size = 4096;
      call(allocate, &s);
      ASSERT_NE(s.block, nullptr);
      // Writing all 4096 bytes from here uses the whole block, not just its beginning.
      std::memset(s.block, 0x5a, s.size);
      call(release, &s);
      // Set only after the release, which still needed 4096. A request for 0 bytes answers null,
      // so there is nothing to give back for it.
      s.size = 0;
      call(allocate, &s);
      EXPECT_EQ(s.block, nullptr);

      // A long string assigned into the region is given back; an inline one just emptied.
      const std::string longText = "a string longer than the inline bytes of a run-time string";
      // One text lives in the region's memory, the other within the string itself. resetString has
      // to leave both at length 0.
      for (const std::string& text : {longText, std::string("short")}) {
         RuntimeString cell;
         R::assignString(cell, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), resources.memory);
         // Makes sure the cell really held the text, so that the length of 0 afterwards is the
         // work of the reset.
         EXPECT_EQ(std::string(cell.data(), cell.length()), text);
         s.cell = &cell;
         s.region = &resources.memory;
         call(reset, &s);
         EXPECT_EQ(cell.length(), 0u);
      }

      std::vector<uint8_t> buffer{1, 2, 3};
      s.buffer = &buffer;
      s.length = 5;
      call(reserve, &s);
      ASSERT_EQ(buffer.size(), 8u);
      // Three bytes were there, so the room starts at offset 3 and the size grows to 3 + 5 = 8.
      // data() is read after the call because growing the vector may have moved its bytes.
      EXPECT_EQ(s.reserved, buffer.data() + 3);
      // The reserved bytes are zero until the caller fills them.
      EXPECT_EQ(buffer[7], 0u);
      // A length of 2^32 or more is refused and reserves nothing.
      s.length = uint64_t{1} << 32;
      EXPECT_EQ(ir::test::sqlstateOf([&] { call(reserve, &s); }), "54S01");
      // The size is still that of the successful call: the refusal came before the buffer was
      // touched.
      EXPECT_EQ(buffer.size(), 8u);
   });
}


// What the generated functions of the user names read, and what they give.
struct UserNames {
   // The memory in which a name too long for the inline bytes is placed. Such results stay
   // readable only as long as the allocator keeps it.
   StringAllocator* allocator = nullptr;
   RuntimeString current;
   RuntimeString session;
};

TEST(RuntimeFunctionsProxyTest, GeneratedCodeReadsTheSessionsUserNamesWhenItRuns) {
   const test::ProxyRow rows[] = {
      {P::CcurrentUser::object(), P::CcurrentUser::binding(), "data128", {"norda::StringAllocator*"}, {{PTR, 0}}},
      {P::CsessionUser::object(), P::CsessionUser::binding(), "data128", {"norda::StringAllocator*"}, {{PTR, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);

   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   const ir::IRFunction names = calls.define([&] {
      const values::RawValue allocator = calls.load(offsetof(UserNames, allocator), ir::Type::Ptr);
      // A run-time string is returned as a data128, and storing those 16 bytes over the member
      // makes it a valid string.
      ir.store(ir::Type(ir::Type::Data128), calls.at(offsetof(UserNames, current)), P::CcurrentUser::call(allocator).value, {});
      ir.store(ir::Type(ir::Type::Data128), calls.at(offsetof(UserNames, session)), P::CsessionUser::call(allocator).value, {});
      return ir::IRValue::None;
   });
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   auto text = [](RuntimeString value) { return std::string(value.data(), value.length()); };
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      UserNames input;
      input.allocator = &resources.stringAllocator;
      // Without a session of the calling thread.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(names, &input); }), "25P01");
      norda::test::CurrentTransaction current{environment.transaction};
      // A name longer than a string's inline bytes lives in the allocator's memory; each run reads the session anew.
      for (const char* user : {"alice", "a user named at length"}) {
         environment.session.setAuthenticatedUser({user, 10, false});
         run(names, &input);
         // Compared as text and not as words, since the long name is reached through an address.
         EXPECT_EQ(text(input.current), user);
         EXPECT_EQ(text(input.session), user);
      }
   });
}

// The bool inputs of bytes and the binary forms, called from generated code on VM and machine code: the same values,
// errors and written bytes as the functions' own.
TEST(RuntimeFunctionsProxyTest, GeneratedCallsOfTheBoolFormsAnswerAsTheFunctions) {
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type boolean(TypeTag::Bool, false);
   // Texts with surrounding blanks and in capitals, a text that is no truth value, and byte
   // strings of length 0, 1 and 2. pair is given its length because the zero byte would otherwise
   // end the literal.
   const std::string yes = " yes ", offText = "OFF", bad = "maybe", zero(1, '\0'), one(1, '\1'), high(1, '\x80'), empty, pair("\1\0", 2);
   // The list holds pointers because a list of strings would hold copies, and the rows keep the
   // address of the bytes beyond this call.
   auto raw = [&](std::initializer_list<const std::string*> inputs) {
      std::vector<std::tuple<StringAllocator&, const Type&, const char*, uint32_t>> rows;
      for (const std::string* bytes : inputs) rows.emplace_back(allocator, boolean, bytes->data(), static_cast<uint32_t>(bytes->size()));
      return rows;
   };
   // The same for functions that take a run-time string. A view refers to bytes that do not fit
   // inline, so here too the rows rely on the strings above staying alive.
   auto strings = [&](std::initializer_list<const std::string*> inputs) {
      std::vector<std::tuple<StringAllocator&, const Type&, RuntimeString>> rows;
      for (const std::string* bytes : inputs) rows.emplace_back(allocator, boolean, test::viewOf(*bytes));
      return rows;
   };
   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // Each entry names the proxy, the direct function and the argument rows for both. Good and
   // refused inputs stand side by side, so errors are compared as well as values.
   checks.add<P::CinputBoolRaw>(&R::inputBoolRaw, raw({&yes, &offText, &bad, &empty}));
   checks.add<P::CinputBinaryBool>(&R::inputBinaryBool, strings({&zero, &one, &high, &empty, &pair}));
   checks.add<P::CinputBinaryBoolRaw>(&R::inputBinaryBoolRaw, raw({&zero, &one, &pair}));
   checks.add<P::CinputPGBinaryBool>(&R::inputPGBinaryBool, strings({&one, &zero, &empty}));
   checks.add<P::CinputPGBinaryBoolRaw>(&R::inputPGBinaryBoolRaw, raw({&high, &pair}));
   checks.add<P::CinputHiveBinaryBool>(&R::inputHiveBinaryBool, strings({&one, &pair}));
   checks.add<P::CinputHiveBinaryBoolRaw>(&R::inputHiveBinaryBoolRaw, raw({&zero, &empty}));
   // These are defined by hand because their effect lies in what they pass to a writer, not in a
   // value they return.
   const ir::IRFunction binary = calls.defineCallOf<P::CoutputBinaryBool>(&R::outputBinaryBool),
                        hive = calls.defineCallOf<P::CoutputHiveBinaryBool>(&R::outputHiveBinaryBool);
   using Output = void (*)(StringAllocator*, OutputWriter, void*, Type, uint64_t);
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      checks.run(run);
      for (const auto& [generated, output] : {std::pair<ir::IRFunction, Output>{binary, &R::outputBinaryBool}, {hive, &R::outputHiveBinaryBool}}) {
         for (uint64_t value : {uint64_t{0}, uint64_t{1}}) {
            // New recorders for each value, so the text and the reservations belong to a single
            // call.
            norda::test::OutputWriterRecording direct, viaCode;
            output(&allocator, &norda::test::OutputWriterRecording::write, &direct, boolean, value);
            test::GeneratedCalls::callThrough(run, generated, output, &allocator, &norda::test::OutputWriterRecording::write, static_cast<void*>(&viaCode),
                                              boolean, value);
            EXPECT_EQ(viaCode.text, direct.text);
            // Equal text alone would not show whether both asked the writer for the same room.
            EXPECT_EQ(viaCode.reserved, direct.reserved);
         }
      }
   });
}

// The writers that build a string in a slot, their finishing, the code-point writer, the ignoring writer and the
// unknown type, called from generated code on VM and machine code: the same slots, words, strings and bytes as the
// functions called directly.
TEST(RuntimeFunctionsProxyTest, GeneratedCallsOfTheStringOutputWritersAnswerAsTheFunctions) {
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   // The trailing blanks give the padded finishing something to treat. cut is the three-byte euro
   // sign without its last byte, an incomplete sequence.
   const std::string shortText = "ab  ", longText = "a text of more than twelve bytes   ", euro = "\xE2\x82\xAC", cut = "\xE2\x82";
   // Slots filled by the direct writers, for the finishing functions.
   alignas(16) unsigned char shortSlot[16], longSlot[16], transientSlot[16];
   // The two lengths matter: shortText fits within the string, longText needs memory elsewhere.
   // The long one is written a second time by the transient writer.
   for (auto [slot, writer, text] : {std::tuple<unsigned char*, OutputWriter, const std::string*>{shortSlot, &R::stringOutput, &shortText},
                                     {longSlot, &R::stringOutput, &longText}, {transientSlot, &R::stringOutputTransient, &longText}}) {
      // A writer is called twice. Without data it reserves the given number of bytes and returns
      // where to write; with that position and the data it copies them and returns the position
      // behind.
      char* at = writer(&allocator, slot, nullptr, nullptr, text->size());
      writer(&allocator, slot, at, text->data(), text->size());
   }
   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   checks.add<P::CgetStringOutput>(&R::getStringOutput, {{false}, {true}});
   // The same slots are finished by the direct and the generated call and again on the next
   // backend. The rows rely on finishing to leave a slot as it was.
   checks.add<P::CstringOutputFinish>(&R::stringOutputFinish, {{shortSlot}, {longSlot}, {transientSlot}});
   checks.add<P::CstringOutputFinishPadded>(&R::stringOutputFinishPadded, {{shortSlot}, {longSlot}});
   checks.add<P::CstringOutputFinishAndTruncate>(&R::stringOutputFinishAndTruncate, {{shortSlot, 1, false}, {longSlot, 0, true}, {longSlot, 8, false}});
   checks.add<P::CinputUnknown>(&R::inputUnknown, {{allocator, Type(TypeTag::Unknown, false), test::viewOf(longText)}});
   const ir::IRFunction output = calls.defineCallOf<P::CstringOutput>(&R::stringOutput),
                        transient = calls.defineCallOf<P::CstringOutputTransient>(&R::stringOutputTransient),
                        char1 = calls.defineCallOf<P::Cchar1Output>(&R::char1Output), ignore = calls.defineCallOf<P::CignoreOutput>(&R::ignoreOutput),
                        unknown = calls.defineCallOf<P::CoutputUnknown>(&R::outputUnknown);
   using G = test::GeneratedCalls;
   calls.forEachBackend([&](const G::Run& run) {
      checks.run(run);
      for (const auto& [generated, writer] : {std::pair<ir::IRFunction, OutputWriter>{output, &R::stringOutput}, {transient, &R::stringOutputTransient}}) {
         for (const std::string* text : {&shortText, &longText}) {
            SCOPED_TRACE(*text);
            // The reservation through generated code, the write through the direct call, and the other way round.
            alignas(16) unsigned char viaCode[16], direct[16];
            // Mixing the two ways within one string shows more than comparing whole runs: the slot
            // left by one must be understood by the other.
            char* at = G::callThrough(run, generated, writer, &allocator, static_cast<void*>(viaCode), nullptr, nullptr, uint64_t{text->size()});
            char* end = writer(&allocator, viaCode, at, text->data(), text->size());
            // The returned position has moved on by exactly the bytes written.
            EXPECT_EQ(end - at, static_cast<ptrdiff_t>(text->size()));
            at = writer(&allocator, direct, nullptr, nullptr, text->size());
            EXPECT_EQ(G::callThrough(run, generated, writer, &allocator, static_cast<void*>(direct), at, text->data(), uint64_t{text->size()}), at + text->size());
            const RuntimeString fromCode = R::stringOutputFinish(viaCode), fromDirect = R::stringOutputFinish(direct);
            EXPECT_EQ(std::string(fromCode.data(), fromCode.length()), *text);
            EXPECT_EQ(std::string(fromDirect.data(), fromDirect.length()), *text);
            EXPECT_EQ(fromCode.words[0], fromDirect.words[0]);
            // An inline string holds text in its second word, so the words are equal. Otherwise
            // that word contains the address of the bytes, which differs between the two strings;
            // only its top bit is compared.
            EXPECT_EQ(fromCode.isInline() ? fromCode.words[1] : fromCode.words[1] >> 63, fromDirect.isInline() ? fromDirect.words[1] : fromDirect.words[1] >> 63);
         }
      }
      for (const std::string* bytes : {&euro, &cut, &shortText}) {
         // Both start from the same value, so bytes that the writer leaves alone compare equal and
         // any difference comes from the calls.
         uint32_t viaCode = 9, direct = 9;
         G::callThrough(run, char1, &R::char1Output, &allocator, static_cast<void*>(&viaCode), nullptr, nullptr, uint64_t{4});
         R::char1Output(&allocator, &direct, nullptr, nullptr, 4);
         // The position returned is one past the start for inputs of 3, 2 and 4 bytes alike: it
         // does not count the bytes read.
         EXPECT_EQ(G::callThrough(run, char1, &R::char1Output, &allocator, static_cast<void*>(&viaCode), reinterpret_cast<char*>(&viaCode), bytes->data(),
                                  uint64_t{bytes->size()}),
                   reinterpret_cast<char*>(&viaCode) + 1);
         R::char1Output(&allocator, &direct, reinterpret_cast<char*>(&direct), bytes->data(), bytes->size());
         EXPECT_EQ(viaCode, direct) << *bytes;
      }
      // One byte is enough because the ignoring writer stores nothing, even when it is given a
      // text far longer than that. It hands back the position it was given.
      char cursor[1];
      EXPECT_EQ(G::callThrough(run, ignore, &R::ignoreOutput, &allocator, nullptr, cursor, longText.data(), uint64_t{longText.size()}), cursor);
      alignas(16) unsigned char viaCode[16];
      // The type's output function calls the writer passed to it, here stringOutput, so its text
      // ends up in the slot and is finished like any other.
      G::callThrough(run, unknown, &R::outputUnknown, &allocator, &R::stringOutput, static_cast<void*>(viaCode), Type(TypeTag::Unknown, false), uint64_t{0});
      const RuntimeString question = R::stringOutputFinish(viaCode);
      EXPECT_EQ(std::string(question.data(), question.length()), "?");
   });
}

// The field inputs through a type's input function, the blank-filled comparison and the pause, called from generated
// code on VM and machine code: the same values and the same errors, naming the field, as the direct calls.
TEST(RuntimeFunctionsProxyTest, GeneratedCallsOfTheScanFieldFunctionsAnswerAsTheFunctions) {
   using N = norda::NumericRuntime;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type boolean(TypeTag::Bool, false), smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false),
      real(TypeTag::Double, false), uuid(TypeTag::UUID, false);
   // huge is out of range for 16 and 32 bits but fits 64, so it is an error for smallint and a
   // value for bigint. bad starts with a digit but is no number, and it serves as the failing
   // input of the other types.
   const std::string number = "-42", word = "yes", bad = "4x2", huge = "99999999999", id = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", padded = "ab  ",
                     other = "ab!";
   const char* file = "in.csv";
   // The functions take lengths as uint32_t, and size() would be a narrowing conversion inside the
   // braces of a row.
   auto n = [](const std::string& text) { return static_cast<uint32_t>(text.size()); };
   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // Each wrapper has one row that succeeds and one that fails. The raw input function is passed
   // as an argument, followed by the file and two numbers that place the field; the failing row
   // uses other numbers, so the error has to take them from its own call.
   checks.add<P::CinputUInt1Wrapper>(&R::inputUInt1Wrapper, {{allocator, word.data(), n(word), boolean, &R::inputBoolRaw, file, 3, 0},
                                                             {allocator, bad.data(), n(bad), boolean, &R::inputBoolRaw, file, 4, 2}});
   checks.add<P::CinputInt16Wrapper>(&R::inputInt16Wrapper, {{allocator, number.data(), n(number), smallint, &N::inputSmallIntRaw, file, 1, 1},
                                                             {allocator, huge.data(), n(huge), smallint, &N::inputSmallIntRaw, file, 2, 1}});
   checks.add<P::CinputInt32Wrapper>(&R::inputInt32Wrapper, {{allocator, number.data(), n(number), integer, &N::inputIntegerRaw, file, 1, 1},
                                                             {allocator, bad.data(), n(bad), integer, &N::inputIntegerRaw, file, 9, 7}});
   // The value that failed as a smallint succeeds here. The failing row needs a text that is no
   // number at all.
   checks.add<P::CinputInt64Wrapper>(&R::inputInt64Wrapper, {{allocator, huge.data(), n(huge), bigint, &N::inputBigIntRaw, file, 1, 1},
                                                             {allocator, bad.data(), n(bad), bigint, &N::inputBigIntRaw, file, 5, 0}});
   checks.add<P::CinputDoubleWrapper>(&R::inputDoubleWrapper, {{allocator, number.data(), n(number), real, &N::inputDoubleRaw, file, 1, 1},
                                                               {allocator, bad.data(), n(bad), real, &N::inputDoubleRaw, file, 6, 3}});
   checks.add<P::CinputData128Wrapper>(&R::inputData128Wrapper, {{allocator, id.data(), n(id), uuid, &norda::UUIDRuntime::inputUUIDRaw, file, 1, 1},
                                                                 {allocator, bad.data(), n(bad), uuid, &norda::UUIDRuntime::inputUUIDRaw, file, 8, 0}});
   // The lengths are explicit, so the first two characters of padded serve as the text without
   // blanks. The rows compare it with its blank-filled form and with a text that has a character
   // in that place, then two full texts in the other direction, and two empty ones.
   checks.add<P::Cstrncmp>(&R::strncmp, {{padded.data(), n(padded), padded.data(), 2}, {padded.data(), 2, other.data(), n(other)},
                                        {other.data(), n(other), padded.data(), n(padded)}, {padded.data(), 0, padded.data(), 0}});
   checks.add<P::Cusleep>(&R::usleep, {{0}, {1}});
   // Kept out of the comparison because two readings of a counter differ, so a direct and a
   // generated call could not be expected to agree.
   const ir::IRFunction counter = calls.defineCallOf<P::Crdtsc>(&R::rdtsc);
   EXPECT_EQ(P::Crdtsc::binding().address, reinterpret_cast<const void*>(&R::rdtsc));
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      checks.run(run);
      // Its values differ from call to call; it is called, not folded away.
      EXPECT_NE(test::GeneratedCalls::callThrough(run, counter, &R::rdtsc), 0u);
   });
}

// The debug printing called from generated code on VM and machine code writes to the standard error stream what the
// direct call writes; the ignoring twins and the printing writer's reservation write nothing.
TEST(RuntimeFunctionsProxyTest, GeneratedDebugPrintingWritesWhatTheFunctionsWrite) {
   using G = test::GeneratedCalls;
   G calls;
   int local = 0;
   // The zero byte shows whether printing follows the length or stops early, and 0xff is a byte
   // outside ASCII.
   const std::string bytes("a\0\xff", 3);
   // Both calls are wrapped as functions without arguments of their own, so functions with
   // different parameter lists fit into one vector.
   struct Case {
      const char* name;
      std::function<void()> direct;
      std::function<void(const G::Run&)> generated;
   };
   std::vector<Case> cases;
   // A case of the proxy's function with the arguments, through a function of its own.
   auto add = [&]<class Proxy, class... A>(std::type_identity<Proxy>, void (*function)(A...), std::type_identity_t<A>... arguments) {
      const ir::IRFunction generated = calls.defineCallOf<Proxy>(function);
      // The captures are copies because the cases run after add has returned. Pointers among the
      // arguments are copied as pointers, so bytes and local must live until the last backend is
      // done.
      cases.push_back({Proxy::functionName, [=] { function(arguments...); }, [=](const G::Run& run) { G::callThrough(run, generated, function, arguments...); }});
   };
   add(std::type_identity<P::CprintSpace>(), &R::printSpace);
   add(std::type_identity<P::CprintNl>(), &R::printNl);
   add(std::type_identity<P::CprintNull>(), &R::printNull);
   add(std::type_identity<P::CprintUnknown>(), &R::printUnknown);
   add(std::type_identity<P::CprintChar>(), &R::printChar, 'q');
   add(std::type_identity<P::CprintString>(), &R::printString, bytes.data(), 3u);
   add(std::type_identity<P::CprintBytea>(), &R::printBytea, bytes.data(), 3u);
   add(std::type_identity<P::CprintInteger>(), &R::printInteger, int64_t{-1234567890123});
   add(std::type_identity<P::CprintInt64>(), &R::printInt64, std::numeric_limits<int64_t>::max());
   // A value without a finite binary or decimal form, so a difference in digits or rounding would
   // show.
   add(std::type_identity<P::CprintDouble>(), &R::printDouble, 2.0 / 3);
   add(std::type_identity<P::CprintBool>(), &R::printBool, true);
   add(std::type_identity<P::CprintBool>(), &R::printBool, false);
   // The address of one variable is used by both calls, so the printed text can be equal.
   add(std::type_identity<P::CprintPointer>(), &R::printPointer, static_cast<void*>(&local));
   add(std::type_identity<P::CignoreSpace>(), &R::ignoreSpace);
   add(std::type_identity<P::CignoreNl>(), &R::ignoreNl);
   add(std::type_identity<P::CignoreNull>(), &R::ignoreNull);
   add(std::type_identity<P::CignoreChar>(), &R::ignoreChar, 'q');
   add(std::type_identity<P::CignoreString>(), &R::ignoreString, bytes.data(), 3u);
   add(std::type_identity<P::CignoreInteger>(), &R::ignoreInteger, -5);
   add(std::type_identity<P::CignoreNumeric>(), &R::ignoreNumeric, int64_t{12345}, 10u, 2u);
   add(std::type_identity<P::CignoreDouble>(), &R::ignoreDouble, 0.5);
   add(std::type_identity<P::CignoreBool>(), &R::ignoreBool, true);
   const ir::IRFunction writer = calls.defineCallOf<P::CdebugOutput>(&R::debugOutput);
   // Only one capture can be active at a time, so the direct and the generated call are captured
   // one after the other.
   auto printed = [](const std::function<void()>& call) {
      testing::internal::CaptureStderr();
      call();
      return testing::internal::GetCapturedStderr();
   };
   calls.forEachBackend([&](const G::Run& run) {
      for (const Case& c : cases) {
         SCOPED_TRACE(c.name);
         const std::string direct = printed(c.direct);
         EXPECT_EQ(printed([&] { c.generated(run); }), direct);
         // Equality alone would also hold if both calls were silent. The name decides which is
         // right: functions with ignore in their name have to write nothing, the others something.
         EXPECT_EQ(direct.empty(), std::string_view(c.name).find("ignore") != std::string_view::npos);
      }
      char cursor[1];
      // Without data the call is a reservation: it prints nothing and returns the position
      // unchanged, so one byte of cursor suffices.
      EXPECT_EQ(printed([&] { EXPECT_EQ(G::callThrough(run, writer, &R::debugOutput, nullptr, nullptr, cursor, nullptr, uint64_t{5}), cursor); }), "");
      // All three bytes appear, including the zero byte, because the writer goes by the length.
      EXPECT_EQ(printed([&] { EXPECT_EQ(G::callThrough(run, writer, &R::debugOutput, nullptr, nullptr, cursor, bytes.data(), uint64_t{3}), cursor); }), bytes);
   });
}


TEST(RuntimeFunctionsProxyTest, SignaturesOfTheSprintfPieces) {
   const char* resources = "norda::QueryResources*";
   const char* string = "norda::ScriptString*";
   // The tail shared by all pieces but the text one: the string, then position, limit, width,
   // precision and flags.
   const std::vector<std::string> layout{string, "int32", "int32", "int32", "int32", "int32"};
   const std::vector<std::pair<uint8_t, uint8_t>> layoutKinds{{PTR, 0}, {I32, 0}, {I32, 0}, {I32, 0}, {I32, 0}, {I32, 0}};
   // The resources, then the value's words and their kinds, then the string and the layout words.
   const auto arguments = [&](std::vector<std::string> value) {
      value.insert(value.begin(), resources);
      value.insert(value.end(), layout.begin(), layout.end());
      return value;
   };
   // Has to build its list in the same order as arguments, since types and kinds are matched by
   // position.
   const auto kinds = [&](std::vector<std::pair<uint8_t, uint8_t>> value) {
      value.insert(value.begin(), {PTR, 0});
      value.insert(value.end(), layoutKinds.begin(), layoutKinds.end());
      return value;
   };
   // The text piece is written out in full because it departs from the common form: a count
   // follows the value, and width, precision and flags are missing. Signs follow the C++
   // parameters, so a time is a signed int64 and a timestamp an unsigned one.
   const test::ProxyRow rows[] = {
      {P::CsprintfNull::object(), P::CsprintfNull::binding(), "int32", arguments({}), kinds({})},
      {P::CsprintfText::object(), P::CsprintfText::binding(), "int32", {resources, "data128", "int32", string, "int32", "int32"},
       {{PTR, 0}, {D128, 0}, {I32, 0}, {PTR, 0}, {I32, 0}, {I32, 0}}},
      {P::CsprintfInteger::object(), P::CsprintfInteger::binding(), "int32", arguments({"int32"}), kinds({{I32, 1}})},
      {P::CsprintfNumeric::object(), P::CsprintfNumeric::binding(), "int32", arguments({"int64", "int32", "int32"}),
       kinds({{I64, 1}, {I32, 0}, {I32, 0}})},
      {P::CsprintfDouble::object(), P::CsprintfDouble::binding(), "int32", arguments({"float64"}), kinds({{F64, 0}})},
      {P::CsprintfChar::object(), P::CsprintfChar::binding(), "int32", arguments({"data128"}), kinds({{D128, 0}})},
      {P::CsprintfVarChar::object(), P::CsprintfVarChar::binding(), "int32", arguments({"data128"}), kinds({{D128, 0}})},
      {P::CsprintfBytea::object(), P::CsprintfBytea::binding(), "int32", arguments({"data128"}), kinds({{D128, 0}})},
      {P::CsprintfDate::object(), P::CsprintfDate::binding(), "int32", arguments({"int32"}), kinds({{I32, 1}})},
      {P::CsprintfTime::object(), P::CsprintfTime::binding(), "int32", arguments({"int64"}), kinds({{I64, 1}})},
      {P::CsprintfTimestamp::object(), P::CsprintfTimestamp::binding(), "int32", arguments({"int64"}), kinds({{I64, 0}})},
      {P::CsprintfInterval::object(), P::CsprintfInterval::binding(), "int32", arguments({"data128"}), kinds({{D128, 0}})},
      {P::CsprintfBool::object(), P::CsprintfBool::binding(), "int32", arguments({"int1"}), kinds({{I1, 0}})},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// One sprintf piece of generated code: the resources and the string it appends to, a value in each form, the layout
// words, and the position the call answered.
struct SprintfPiece {
   QueryResources* resources = nullptr;
   ScriptString* out = nullptr;
   // Also carries the 128 bits of the interval, which has no member of its own.
   RuntimeString text;
   int64_t integer = 0;
   double number = 0;
   // Six 32-bit words. characters goes to the text piece alone, the others are the layout.
   uint32_t position = 0, limit = 0, width = 0, precision = 0, flags = 0, characters = 0;
   uint64_t answered = 0;
};

TEST(RuntimeFunctionsProxyTest, GeneratedSprintfPiecesAppendWhatTheFunctionsAppend) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   const auto field = [&](size_t offset, ir::Type::Kind kind) { return calls.load(static_cast<int64_t>(offset), kind); };
   const auto word = [&](size_t offset) { return field(offset, ir::Type::Int32); };
   // The block holds one 64-bit integer, and pieces with narrower parameters cut it down: -255
   // stays -255 in 32 bits, and the 1 used for bool is true in one bit.
   const auto narrow = [&](ir::Type::Kind kind) { return calls.value(ir.trunc(field(offsetof(SprintfPiece, integer), ir::Type::Int64).value, kind)); };
   // Each generated piece: the value's words from the block, then the string and the layout words.
   const auto define = [&](const std::function<V(V resources, V out, V position, V limit, V width, V precision, V flags)>& piece) {
      return calls.define([&] {
         const V answered = piece(field(offsetof(SprintfPiece, resources), ir::Type::Ptr), field(offsetof(SprintfPiece, out), ir::Type::Ptr),
                                  word(offsetof(SprintfPiece, position)), word(offsetof(SprintfPiece, limit)), word(offsetof(SprintfPiece, width)),
                                  word(offsetof(SprintfPiece, precision)), word(offsetof(SprintfPiece, flags)));
         // The position answered is 32 bits wide. Zero extension makes it comparable with the
         // uint32_t of the direct call.
         return ir.zext(answered.value, ir::Type::Int64);
      });
   };
   const auto textOf = [&] { return field(offsetof(SprintfPiece, text), ir::Type::Data128); };
   const auto integer64 = [&] { return field(offsetof(SprintfPiece, integer), ir::Type::Int64); };
   // The two members have to describe the same call. A changed argument in one needs the same
   // change in the other, or the comparison fails for a reason outside the proxies.
   struct Generated {
      const char* name;
      ir::IRFunction function;
      std::function<uint32_t(const SprintfPiece&)> direct;
   };
   using R = norda::RuntimeFunctions;
   // The short parameter names follow the order set by define: resources, out, position, limit,
   // width, precision, flags. Precision is q because p is the position.
   const Generated pieces[] = {
      {"null", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfNull::call(r, o, p, l, w, q, f); }),
       [](const SprintfPiece& s) { return R::sprintfNull(*s.resources, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
      {"text", define([&](V r, V o, V p, V l, V, V, V) { return P::CsprintfText::call(r, textOf(), word(offsetof(SprintfPiece, characters)), o, p, l); }),
       [](const SprintfPiece& s) { return R::sprintfText(*s.resources, s.text, s.characters, *s.out, s.position, s.limit); }},
      {"integer", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfInteger::call(r, narrow(ir::Type::Int32), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) {
          return R::sprintfInteger(*s.resources, static_cast<int32_t>(s.integer), *s.out, s.position, s.limit, s.width, s.precision, s.flags);
       }},
      {"numeric", define([&](V r, V o, V p, V l, V w, V q, V f) {
          // The two constants are built into the generated code and not loaded from the block, so
          // the direct call repeats them.
          return P::CsprintfNumeric::call(r, integer64(), calls.value(ir.constInt32(18)), calls.value(ir.constInt32(3)), o, p, l, w, q, f);
       }),
       [](const SprintfPiece& s) { return R::sprintfNumeric(*s.resources, s.integer, 18, 3, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
      {"double", define([&](V r, V o, V p, V l, V w, V q, V f) {
          return P::CsprintfDouble::call(r, field(offsetof(SprintfPiece, number), ir::Type::Float64), o, p, l, w, q, f);
       }),
       [](const SprintfPiece& s) { return R::sprintfDouble(*s.resources, s.number, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
      {"char", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfChar::call(r, textOf(), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) { return R::sprintfChar(*s.resources, s.text, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
      {"varchar", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfVarChar::call(r, textOf(), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) { return R::sprintfVarChar(*s.resources, s.text, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
      {"bytea", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfBytea::call(r, textOf(), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) { return R::sprintfBytea(*s.resources, s.text, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
      {"date", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfDate::call(r, narrow(ir::Type::Int32), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) {
          return R::sprintfDate(*s.resources, static_cast<int32_t>(s.integer), *s.out, s.position, s.limit, s.width, s.precision, s.flags);
       }},
      {"time", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfTime::call(r, integer64(), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) { return R::sprintfTime(*s.resources, s.integer, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
      {"timestamp", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfTimestamp::call(r, integer64(), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) {
          return R::sprintfTimestamp(*s.resources, static_cast<uint64_t>(s.integer), *s.out, s.position, s.limit, s.width, s.precision, s.flags);
       }},
      {"interval", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfInterval::call(r, textOf(), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) {
          data128_t interval;
          // Copies the bits of the two words unchanged; the generated code does the same by
          // loading the member as a data128.
          std::memcpy(&interval, s.text.words, sizeof interval);
          return R::sprintfInterval(*s.resources, interval, *s.out, s.position, s.limit, s.width, s.precision, s.flags);
       }},
      {"bool", define([&](V r, V o, V p, V l, V w, V q, V f) { return P::CsprintfBool::call(r, narrow(ir::Type::Int1), o, p, l, w, q, f); }),
       [](const SprintfPiece& s) { return R::sprintfBool(*s.resources, s.integer != 0, *s.out, s.position, s.limit, s.width, s.precision, s.flags); }},
   };
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   // 23 characters in 26 bytes, because three letters take two bytes each; a count of bytes where
   // characters are meant would show. The literal is split because the e after \x9f would
   // otherwise be read as another hexadecimal digit.
   const std::string longText = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln und mehr";
   struct Layout {
      uint32_t position, limit, width, precision, flags;
   };
   // Width and precision are nonzero only where the matching flag is set. The rows go from no
   // formatting at all to width and precision together, and two of them start at a position other
   // than 0.
   const Layout layouts[] = {{0, 0, 0, 0, 0},
                             {3, 0, 12, 0, SprintfHasWidth | SprintfAlignCenter | SprintfZeroPad},
                             {0, 9, 0, 4, SprintfHasPrecision | SprintfAsText | SprintfShowPlus},
                             {2, 40, 30, 2, SprintfHasWidth | SprintfHasPrecision | SprintfHex | SprintfUppercase | SprintfAlignLeft}};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Generated& piece : pieces)
         for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(piece.name) + " at " + std::to_string(layout.position) + " flags " + std::to_string(layout.flags));
            // Both strings start empty for every combination, so the comparison covers exactly
            // what one call appended.
            ScriptString generated{}, direct{};
            SprintfPiece input;
            input.resources = &resources;
            input.text = test::viewOf(longText);
            input.characters = 23;
            // -255 as an integer and a date and a time; as a 128-bit value the text's words.
            input.integer = piece.name == std::string("date") ? 2460000 : piece.name == std::string("bool") ? 1 : -255;
            if (piece.name == std::string("time") || piece.name == std::string("timestamp")) input.integer = 45296789000;
            if (piece.name == std::string("interval")) {
               // Replaces the text set above: the interval piece reads these 128 bits as a value
               // and not as a string.
               input.text = RuntimeString{};
               input.text.words[0] = 3600000000;
               input.text.words[1] = uint64_t{2} << 32 | 5;
            }
            // Negative and far below 1, which exercises both the sign and the small magnitude.
            input.number = -1234.5e-9;
            input.position = layout.position, input.limit = layout.limit, input.width = layout.width, input.precision = layout.precision,
            input.flags = layout.flags;
            input.out = &generated;
            const uint64_t answered = call(piece.function, &input);
            // Only the target changes between the two calls, after the generated one has finished.
            // Without this the direct call would append to the same string.
            input.out = &direct;
            EXPECT_EQ(answered, piece.direct(input));
            // An empty string may have no data pointer, and std::string must not be built from
            // null, hence the fallback.
            EXPECT_EQ(std::string(generated.getData() ? generated.getData() : "", generated.getLength()),
                      std::string(direct.getData() ? direct.getData() : "", direct.getLength()));
            // Rules out that two empty strings were found equal: every piece has to append
            // something under every layout.
            EXPECT_GT(direct.getLength(), 0u);
            // Both strings are given back to the resources within the loop, as the next round
            // declares new ones.
            generated.destroy(resources);
            direct.destroy(resources);
         }
   });
}

}
}
