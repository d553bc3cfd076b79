// Tests of the object-store writer and reader proxies: their table, and generated code (VM and machine code) that
// writes an object through them and reads it back, against a writer and a reader called directly.
#include "cts/codegen/proxy/ObjectStoreProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/RuntimeString.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using W = proxy::ObjectStoreWriter;
using R = proxy::ObjectStoreReader;
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Each row pairs a proxied function with the result type, argument types and lowered argument
// kinds expected of it, so a signature that changes on one side alone fails here and not inside
// generated code.
TEST(ObjectStoreProxyTest, TheWriterAndReaderFunctionsTakeTheirObjectFirst) {
   const char* writer = "norda::ObjectStoreWriter*";
   const char* reader = "norda::ObjectStoreReader*";
   const test::ProxyRow rows[] = {
      {W::Cwrite::object(), W::Cwrite::binding(), "void", {writer, "int8*", "int64"}, {{PTR, 0}, {PTR, 0}, {I64, 0}}, 1},
      {W::Cwrite32::object(), W::Cwrite32::binding(), "void", {writer, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {W::Cwrite64::object(), W::Cwrite64::binding(), "void", {writer, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {W::CwriteBool::object(), W::CwriteBool::binding(), "void", {writer, "int1"}, {{PTR, 0}, {I1, 0}}, 1},
      {W::CstringChunkWrittenSize::object(), W::CstringChunkWrittenSize::binding(), "int64", {"data128*", "int64"}, {{PTR, 0}, {I64, 0}}},
      {W::CwriteStringChunk::object(), W::CwriteStringChunk::binding(), "void", {writer, "data128*", "int64"}, {{PTR, 0}, {PTR, 0}, {I64, 0}}, 1},
      {W::Cinit::object(), W::Cinit::binding(), "void", {writer}, {{PTR, 0}}},
      {W::Cdestroy::object(), W::Cdestroy::binding(), "void", {writer}, {{PTR, 0}}},
      {R::Cread::object(), R::Cread::binding(), "void", {reader, "int8*", "int64"}, {{PTR, 0}, {PTR, 0}, {I64, 0}}, 1},
      {R::Cread32::object(), R::Cread32::binding(), "void", {reader, "int32*"}, {{PTR, 0}, {PTR, 0}}, 1},
      {R::Cread64::object(), R::Cread64::binding(), "void", {reader, "int64*"}, {{PTR, 0}, {PTR, 0}}, 1},
      {R::CreadBool::object(), R::CreadBool::binding(), "void", {reader, "int1*"}, {{PTR, 0}, {PTR, 0}}, 1},
      {R::Cinit::object(), R::Cinit::binding(), "void", {reader, "int8*", "int64"}, {{PTR, 0}, {PTR, 0}, {I64, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   // The IR type must be as large as the C++ class, since code that reserves storage by the IR
   // type hands that memory to functions compiled against the class.
   EXPECT_EQ(W::getType().getSizeAndAlignment().size, sizeof(norda::ObjectStoreWriter));
   EXPECT_EQ(R::getType().getSizeAndAlignment().size, sizeof(norda::ObjectStoreReader));
}

// What the generated functions read: the writer or reader, the bytes to write or read over, a string count, a value
// and where read values go.
struct Input {
   // The generated functions load these fields by literal offsets: object at 0, data at 8, count
   // at 16, value at 24, out at 32. Reordering or resizing a field shifts the loads without a
   // compile error.
   void* object;
   // For fill this is the array of strings, for drain the bytes of the finished object.
   const void* data;
   // fill takes it as the number of strings, drain as the object's size in bytes.
   uint64_t count;
   uint64_t value;
   void* out;
};

// The values read back: 3 bytes, a 32-bit and a 64-bit number and a bool.
struct Read {
   // First member, so drain can pass the address of the whole struct as the target of the 3 bytes.
   // The padding after it exists in the struct but not in the object, where the 32-bit number
   // follows at byte 3.
   char bytes[3];
   uint32_t word;
   uint64_t longWord;
   bool flag;
};

TEST(ObjectStoreProxyTest, GeneratedCodeWritesAnObjectAndReadsItBack) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // The element type is Int8, so the index counts bytes and an offsetof can be passed in
   // unchanged.
   auto at = [&](V base, int64_t offset) {
      const ir::IRValue index[] = {ir.constInt64(offset)};
      return calls.value(ir.gep(ir::Type(ir::Type::Int8), base.value, index));
   };
   // fill: "abc", the value as 32 and 64 bits, whether it is not 0, then the strings; answers their chunk's size.
   const ir::IRFunction fill = calls.define([&] {
      V writer = calls.load(0, ir::Type::Ptr), strings = calls.load(8, ir::Type::Ptr), count = calls.load(16, ir::Type::Int64),
        value = calls.load(24, ir::Type::Int64);
      W::Cwrite::call(writer, calls.value(ir.constPtr("abc")), calls.value(ir.constInt64(3)));
      W::Cwrite32::call(writer, calls.value(ir.trunc(value.value, I32)));
      W::Cwrite64::call(writer, value);
      W::CwriteBool::call(writer, calls.value(ir.isNotZero(value.value)));
      W::CwriteStringChunk::call(writer, strings, count);
      // The size is computed from the strings, not taken from the writer, and becomes the
      // function's result, which the test compares with chunkSize.
      return W::CstringChunkWrittenSize::call(strings, count).value;
   });
   // Reads in the order fill wrote, as the object carries no field offsets, and stops before the
   // string chunk. The values come back through out, so the function itself returns nothing.
   const ir::IRFunction drain = calls.define([&] {
      V reader = calls.load(0, ir::Type::Ptr), data = calls.load(8, ir::Type::Ptr), size = calls.load(16, ir::Type::Int64),
        out = calls.load(32, ir::Type::Ptr);
      R::Cinit::call(reader, data, size);
      R::Cread::call(reader, out, calls.value(ir.constInt64(3)));
      R::Cread32::call(reader, at(out, offsetof(Read, word)));
      R::Cread64::call(reader, at(out, offsetof(Read, longWord)));
      R::CreadBool::call(reader, at(out, offsetof(Read, flag)));
      return ir::IRValue::None;
   });

   const std::string longText = "a string longer than twelve bytes";
   // A short string, an empty one and one that views longText, which therefore has to outlive the
   // calls.
   const RuntimeString strings[] = {RuntimeString("xy", 2), RuntimeString(), RuntimeString::view(longText.data(), static_cast<uint32_t>(longText.size()))};
   // All eight bytes differ, so a wrong truncation or a misplaced read shows: the low 32 bits are
   // 0x05060708.
   const uint64_t value = 0x0102030405060708ull;
   // A chunk takes 4 bytes for each string plus its characters: 6 for "xy", 4 for the empty one
   // and 4 + 33 for the long one, 47 together. With the 16 bytes before it the object has 63.
   const uint64_t chunkSize = 4 + 2 + 4 + 4 + longText.size();
   const uint64_t size = 3 + 4 + 8 + 1 + chunkSize;
   // The same object written directly.
   std::vector<uint8_t> expected(size);
   {
      norda::ObjectStoreWriter direct(expected.data(), size, 0, ChecksumMode::None, [](const void*, uint64_t) {});
      direct.write("abc", 3);
      direct.write32(static_cast<uint32_t>(value));
      direct.write64(value);
      direct.writeBool(true);
      direct.writeStringChunk(strings, 3);
   }

   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      auto run = [&](ir::IRFunction function, Input input) { return call(function, &input); };
      std::vector<uint8_t> written(size);
      {
         norda::ObjectStoreWriter writer(written.data(), size, 0, ChecksumMode::None, [](const void*, uint64_t) {});
         EXPECT_EQ(run(fill, {&writer, strings, 3, value, nullptr}), chunkSize);
         // The buffer is exactly as large as the object, so nothing may be left over.
         EXPECT_EQ(writer.getRemainingSpace(), 0u);
      }
      EXPECT_EQ(written, expected);
      // Past the object's end the writer refuses.
      {
         // With 62 bytes the four values before the chunk still fit and leave 46, one short of the
         // 47 the chunk needs. They are the same values as before, so the read below still finds
         // them in written.
         norda::ObjectStoreWriter small(written.data(), size - 1, 0, ChecksumMode::None, [](const void*, uint64_t) {});
         EXPECT_EQ(ir::test::sqlstateOf([&] { run(fill, {&small, strings, 3, value, nullptr}); }), "XX000");
      }

      // Starts over no bytes at all; the Cinit call in drain is what points it at the object.
      norda::ObjectStoreReader reader(nullptr, 0);
      Read read{};
      run(drain, {&reader, written.data(), size, 0, &read});
      EXPECT_EQ(std::string(read.bytes, 3), "abc");
      EXPECT_EQ(read.word, static_cast<uint32_t>(value));
      EXPECT_EQ(read.longWord, value);
      EXPECT_TRUE(read.flag);
      // Of the 63 bytes 16 were read, which leaves the string chunk untouched.
      EXPECT_EQ(reader.remaining(), chunkSize);
   });
}

}
}
