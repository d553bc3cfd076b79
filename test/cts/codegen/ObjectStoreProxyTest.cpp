// Tests of the object-store writer and reader proxies: their table, and generated code (VM and machine code) that
// writes an object through them and reads it back, against a writer and a reader called directly.
#include "cts/codegen/ObjectStoreProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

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
   EXPECT_EQ(W::getType().getSizeAndAlignment().size, sizeof(norda::ObjectStoreWriter));
   EXPECT_EQ(R::getType().getSizeAndAlignment().size, sizeof(norda::ObjectStoreReader));
}

// What the generated functions read: the writer or reader, the bytes to write or read over, a string count, a value
// and where read values go.
struct Input {
   void* object;
   const void* data;
   uint64_t count;
   uint64_t value;
   void* out;
};

// The values read back: 3 bytes, a 32-bit and a 64-bit number and a bool.
struct Read {
   char bytes[3];
   uint32_t word;
   uint64_t longWord;
   bool flag;
};

TEST(ObjectStoreProxyTest, GeneratedCodeWritesAnObjectAndReadsItBack) {
   ir::test::UnitBuilder unit{{{"input", PTR, 0}}, true, I64};
   CodeGen codegen{unit.ir};
   ir::IRCodegen& ir = unit.ir;
   using V = values::RawValue;
   auto field = [&](int64_t offset, ir::Type::Kind kind) {
      const ir::IRValue at[] = {ir.constInt64(offset)};
      return V{&codegen, ir.load(ir::Type(kind), ir.gep(ir::Type(ir::Type::Int8), ir.getArgument(0), at), {})};
   };
   auto at = [&](V base, int64_t offset) {
      const ir::IRValue index[] = {ir.constInt64(offset)};
      return V{&codegen, ir.gep(ir::Type(ir::Type::Int8), base.value, index)};
   };
   // fill: "abc", the value as 32 and 64 bits, whether it is not 0, then the strings; answers their chunk's size.
   {
      V writer = field(0, ir::Type::Ptr), strings = field(8, ir::Type::Ptr), count = field(16, ir::Type::Int64), value = field(24, ir::Type::Int64);
      W::Cwrite::call(writer, V{&codegen, ir.constPtr("abc")}, V{&codegen, ir.constInt64(3)});
      W::Cwrite32::call(writer, V{&codegen, ir.trunc(value.value, I32)});
      W::Cwrite64::call(writer, value);
      W::CwriteBool::call(writer, V{&codegen, ir.isNotZero(value.value)});
      W::CwriteStringChunk::call(writer, strings, count);
      ir.ret(W::CstringChunkWrittenSize::call(strings, count).value);
   }
   const std::vector<ir::ParameterInfo> parameters{{"input", PTR, 0}};
   const ir::IRFunction drain = ir.defineFunction("drain", I64, parameters);
   ir.currentBlock = ir.createBlock("entry", drain);
   {
      V reader = field(0, ir::Type::Ptr), data = field(8, ir::Type::Ptr), size = field(16, ir::Type::Int64), out = field(32, ir::Type::Ptr);
      R::Cinit::call(reader, data, size);
      R::Cread::call(reader, out, V{&codegen, ir.constInt64(3)});
      R::Cread32::call(reader, at(out, offsetof(Read, word)));
      R::Cread64::call(reader, at(out, offsetof(Read, longWord)));
      R::CreadBool::call(reader, at(out, offsetof(Read, flag)));
      ir.ret(ir.constInt64(0));
   }

   const std::string longText = "a string longer than twelve bytes";
   const RuntimeString strings[] = {RuntimeString("xy", 2), RuntimeString(), RuntimeString::view(longText.data(), static_cast<uint32_t>(longText.size()))};
   const uint64_t value = 0x0102030405060708ull;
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

   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   test::runOnVMThread([&] {
      for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
         SCOPED_TRACE(backend == &vm ? "VM" : "machine code");
         backend->compile(ir, {unit.function, drain}, nullptr);
         auto run = [&](ir::IRFunction function, Input input) { return TypedLambda<uint64_t(void*)>(backend->getFunction(function))(&input); };
         std::vector<uint8_t> written(size);
         {
            norda::ObjectStoreWriter writer(written.data(), size, 0, ChecksumMode::None, [](const void*, uint64_t) {});
            EXPECT_EQ(run(unit.function, {&writer, strings, 3, value, nullptr}), chunkSize);
            EXPECT_EQ(writer.getRemainingSpace(), 0u);
         }
         EXPECT_EQ(written, expected);
         // Past the object's end the writer refuses.
         {
            norda::ObjectStoreWriter small(written.data(), size - 1, 0, ChecksumMode::None, [](const void*, uint64_t) {});
            EXPECT_EQ(ir::test::sqlstateOf([&] { run(unit.function, {&small, strings, 3, value, nullptr}); }), "XX000");
         }

         norda::ObjectStoreReader reader(nullptr, 0);
         Read read{};
         run(drain, {&reader, written.data(), size, 0, &read});
         EXPECT_EQ(std::string(read.bytes, 3), "abc");
         EXPECT_EQ(read.word, static_cast<uint32_t>(value));
         EXPECT_EQ(read.longWord, value);
         EXPECT_TRUE(read.flag);
         EXPECT_EQ(reader.remaining(), chunkSize);
      }
   });
}

}
}
