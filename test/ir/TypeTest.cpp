// Tests of IR memory-layout types: layouts, printed forms, hashing, equality and index paths.
#include "ir/Type.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using namespace norda::codegen::ir;

namespace {

// Checks the memory layout, printed form, equality, hash and index paths of IR types by building
// small types and comparing each result with a worked constant. structOf turns a braced member
// list into the vector passed to Type::structOf; the basic kinds convert to Type on the way.
// Alignments are exponents of two throughout, so 3 means 8 bytes and 0 means 1 byte. The two class
// descriptors give the same three members once with padding and once without, so class layouts can
// be held against struct layouts.
Type structOf(std::initializer_list<Type> members, bool packed) {
   std::vector<Type> list(members);
   return Type::structOf(list, packed);
}

// The size and alignment are written by hand and must fit the members: int8 at 0, int64 at 8 and
// int16 at 16 end at 18, which rounds up to 24 for alignment 2^3. Without padding the same members
// take 1 + 8 + 2 = 11 bytes. Equality goes by descriptor, so tests that compare classes must share
// these objects.
const ClassDescriptor sortDescriptor{"norda::Sort", 24, 3, {Type(Type::Int8), Type(Type::Int64), Type(Type::Int16)}};
const ClassDescriptor packedDescriptor{"norda::Packed", 11, 0, {Type(Type::Int8), Type(Type::Int64), Type(Type::Int16)}};

// The table gives each kind's size in bytes and its alignment as a power of two. Data128 is the
// one whose alignment is less than its size: 16 bytes, aligned to 2^3 = 8.
TEST(IRType, BasicKindsHaveTheirNamesSizesAndAlignments) {
   struct Case {
      Type::Kind kind;
      const char* name;
      uint64_t size;
      uint8_t alignment;
   } cases[] = {{Type::Void, "void", 0, 0},      {Type::Int1, "int1", 1, 0},    {Type::Int8, "int8", 1, 0},
                {Type::Int16, "int16", 2, 1},    {Type::Int32, "int32", 4, 2},  {Type::Int64, "int64", 8, 3},
                {Type::Float64, "float64", 8, 3}, {Type::Data128, "data128", 16, 3}, {Type::Ptr, "ptr", 8, 3}};
   for (const Case& c : cases) {
      Type type(c.kind);
      EXPECT_EQ(type.toString(), c.name);
      EXPECT_EQ(type.getSizeAndAlignment().size, c.size) << c.name;
      EXPECT_EQ(type.getSizeAndAlignment().alignment, c.alignment) << c.name;
      EXPECT_STREQ(getBasicTypeName(c.kind), c.name);
   }
   // The first number past the last kind and one far beyond it must both yield the placeholder
   // name and not read past the name table.
   EXPECT_STREQ(getBasicTypeName(9), "<bad>");
   EXPECT_STREQ(getBasicTypeName(200), "<bad>");
}

TEST(IRType, PointersAreEightBytesWhateverTheyPointTo) {
   Type voidPointer = Type().pointerTo();
   EXPECT_EQ(voidPointer.toString(), "void*");
   EXPECT_EQ(voidPointer.getSizeAndAlignment().size, 8u);
   EXPECT_EQ(voidPointer.getSizeAndAlignment().alignment, 3);
   EXPECT_EQ(Type(Type::Int64).pointerTo().pointerTo().toString(), "int64**");
   EXPECT_EQ(Type(Type::Int64).pointerTo().pointerTo().getPointeeType().toString(), "int64*");
   // A pointer member of a struct takes 8/3, not the layout of the packed struct it points to.
   Type packed = structOf({Type::Int8, Type::Int16}, true);
   // The int8 ends at 1 and the pointer needs a multiple of 8, so it sits at 8 and the struct ends
   // at 16. Had the 3-byte packed layout been used, the offset would be 1.
   Type outer = structOf({Type::Int8, packed.pointerTo()}, false);
   EXPECT_EQ(outer.getMemberOffset(1), 8u);
   EXPECT_EQ(outer.getSizeAndAlignment().size, 16u);
   EXPECT_EQ(outer.toString(), "{int8, <{int8, int16}>*}");
}

TEST(IRType, StructLayoutsAlignMembersUnlessPacked) {
   // The last member ends at 18, but the size is rounded up to 24 so that the int64 stays aligned
   // in consecutive elements of an array.
   Type unpacked = structOf({Type::Int8, Type::Int64, Type::Int16}, false);
   EXPECT_EQ(unpacked.getMemberOffset(0), 0u);
   EXPECT_EQ(unpacked.getMemberOffset(1), 8u);
   EXPECT_EQ(unpacked.getMemberOffset(2), 16u);
   EXPECT_EQ(unpacked.getSizeAndAlignment().size, 24u);
   EXPECT_EQ(unpacked.getSizeAndAlignment().alignment, 3);

   // Each member starts where the one before it ends, 0, 1 and 9, and the total of 11 is not
   // rounded up because the alignment is 0.
   Type packed = structOf({Type::Int8, Type::Int64, Type::Int16}, true);
   EXPECT_EQ(packed.getMemberOffset(1), 1u);
   EXPECT_EQ(packed.getMemberOffset(2), 9u);
   EXPECT_EQ(packed.getSizeAndAlignment().size, 11u);
   EXPECT_EQ(packed.getSizeAndAlignment().alignment, 0);

   // Without members there is no largest alignment to take, so size and alignment both have to
   // come out as 0, and the printed form still tells packed from unpacked.
   EXPECT_EQ(structOf({}, false).toString(), "{}");
   EXPECT_EQ(structOf({}, false).getSizeAndAlignment().size, 0u);
   EXPECT_EQ(structOf({}, false).getSizeAndAlignment().alignment, 0);
   EXPECT_EQ(structOf({}, true).toString(), "<{}>");
   EXPECT_EQ(structOf({Type::Int32, Type::Int64}, false).toString(), "{int32, int64}");
   EXPECT_EQ(structOf({Type::Int8, Type::Int64}, true).toString(), "<{int8, int64}>");
}

TEST(IRType, ArraysMultiplyTheElementLayout) {
   Type bytes = Type(Type::Int8).arrayOf(40);
   EXPECT_EQ(bytes.toString(), "int8[40]");
   EXPECT_EQ(bytes.getArrayCount(), 40u);
   EXPECT_EQ(bytes.getElementType().getKind(), Type::Int8);
   Type wide = Type(Type::Data128).arrayOf(3);
   EXPECT_EQ(wide.getSizeAndAlignment().size, 48u);
   EXPECT_EQ(wide.getSizeAndAlignment().alignment, 3);
   // An array of no elements is legal and takes no space.
   EXPECT_EQ(Type(Type::Int64).arrayOf(0).getSizeAndAlignment().size, 0u);
   // Counts print in the order in which they were applied: this is three elements of int32[2], not
   // two of int32[3].
   EXPECT_EQ(Type(Type::Int32).arrayOf(2).arrayOf(3).toString(), "int32[2][3]");
}

TEST(IRType, ClassTypesUseTheDescriptor) {
   Type sort = Type::classOf(sortDescriptor);
   EXPECT_EQ(sort.toString(), "norda::Sort");
   EXPECT_EQ(sort.pointerTo().toString(), "norda::Sort*");
   EXPECT_STREQ(sort.getClassName(), "norda::Sort");
   EXPECT_EQ(sort.getSizeAndAlignment().size, 24u);
   EXPECT_EQ(sort.getSizeAndAlignment().alignment, 3);
   // The descriptors name no packed flag, so the answer has to follow from the size, alignment and
   // members they do give.
   EXPECT_FALSE(sort.isPacked());
   EXPECT_EQ(sort.getMemberOffset(1), 8u);
   EXPECT_EQ(sort.getMemberOffset(2), 16u);
   Type packed = Type::classOf(packedDescriptor);
   EXPECT_TRUE(packed.isPacked());
   EXPECT_EQ(packed.getMemberOffset(1), 1u);
   EXPECT_EQ(packed.getMemberOffset(2), 9u);
   EXPECT_EQ(packed.getMembers().size(), 3u);
}

TEST(IRType, EqualityIsStructuralAndHashesFollowIt) {
   Type a = structOf({Type::Int32, Type::Int64}, false);
   Type b = structOf({Type::Int32, Type::Int64}, false);
   Type packed = structOf({Type::Int32, Type::Int64}, true);
   EXPECT_TRUE(a == b);
   EXPECT_EQ(a.hash(), b.hash());
   EXPECT_FALSE(a == packed);
   // A pointer shares its pointee's structure, so equality has to compare the pointer depth as
   // well.
   EXPECT_FALSE(a.pointerTo() == a);
   EXPECT_TRUE(a.pointerTo() == b.pointerTo());
   EXPECT_FALSE(Type(Type::Int8).arrayOf(40) == Type(Type::Int8).arrayOf(41));
   EXPECT_TRUE(Type(Type::Int8).arrayOf(40) == Type(Type::Int8).arrayOf(40));
   EXPECT_EQ(Type(Type::Int8).arrayOf(40).hash(), Type(Type::Int8).arrayOf(40).hash());
   // Classes are equal only through the same descriptor, whatever the name.
   ClassDescriptor sameName{"norda::Sort", 24, 3, {}};
   EXPECT_TRUE(Type::classOf(sortDescriptor) == Type::classOf(sortDescriptor));
   EXPECT_FALSE(Type::classOf(sortDescriptor) == Type::classOf(sameName));
   // Basic types hash to depth × 256 + kind.
   EXPECT_EQ(Type(Type::Int64).hash(), 5u);
   EXPECT_EQ(Type(Type::Int64).pointerTo().pointerTo().hash(), 2u * 256 + 5);
}

TEST(IRType, CopiesShareThePayloadAndMovesLeaveVoid) {
   Type original = structOf({Type::Int8}, false);
   Type copy = original;
   Type assigned;
   assigned = copy;
   // Assigning a type to itself must not release the payload before taking it again, or the print
   // below would read freed memory.
   assigned = assigned;
   EXPECT_EQ(assigned.toString(), "{int8}");
   Type moved = std::move(copy);
   EXPECT_EQ(copy.toString(), "void");
   EXPECT_EQ(moved.toString(), "{int8}");
   // Copies released on other threads leave the payload alive for the last holder.
   std::vector<std::thread> threads;
   for (int i = 0; i < 4; ++i)
      threads.emplace_back([held = original] {
         for (int j = 0; j < 1000; ++j) {
            Type local = held;
            Type other = std::move(local);
         }
      });
   // The closures are done with their copies by the time join returns, which leaves the main
   // thread's holders to be checked.
   for (auto& thread : threads) thread.join();
   EXPECT_EQ(original.toString(), "{int8}");
}

TEST(IRType, IndexPathsStepOverThePointerThenSelect) {
   Type inner = structOf({Type::Int8, Type::Int64}, false);
   Type outer = structOf({Type::Int32, inner}, false);
   // The leading 0 steps over the pointer without changing the type, the first 1 selects inner and
   // the second 1 selects its int64.
   std::vector<uint64_t> path{0, 1, 1};
   EXPECT_EQ(outer.pointerTo().getIndexedType(path).toString(), "int64");
   std::vector<uint64_t> first{0};
   EXPECT_EQ(outer.pointerTo().getIndexedType(first).toString(), "{int32, {int8, int64}}");
   // An empty path gives the same type as the path {0}: the pointee.
   EXPECT_EQ(outer.pointerTo().getIndexedType({}).toString(), "{int32, {int8, int64}}");
   std::vector<uint64_t> element{0, 5};
   EXPECT_EQ(Type(Type::Int64).arrayOf(8).pointerTo().getIndexedType(element).toString(), "int64");
   std::vector<uint64_t> member{0, 2};
   EXPECT_EQ(Type::classOf(sortDescriptor).pointerTo().getIndexedType(member).toString(), "int16");
}

TEST(IRType, AMemberIndexBeyondTheMembersIsAnInternalError) {
   Type pair = structOf({Type::Int8, Type::Int64}, false);
   std::vector<uint64_t> path{0, 2};
   try {
      pair.pointerTo().getIndexedType(path);
      // Without this line the test would also pass when nothing is thrown. FAIL leaves the test at
      // once, and two members make 0 and 1 the last valid indexes.
      FAIL() << "no error";
   } catch (const norda::RuntimeException& error) {
      EXPECT_EQ(error.state, norda::makeSqlstate("XX000"));
   }
}

}
