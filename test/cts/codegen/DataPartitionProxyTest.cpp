// Tests of the column-array partition's proxies and class types, and of the version, partition-slot and
// error-raising proxies that the partition code calls.
#include "cts/codegen/proxy/DataPartitionProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::DataPartition;
// The type kinds as bytes, so that they fit the kind pairs of the expected parameters.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Checks each partition proxy against the signature written out here: the result and parameter
// types by name, and the kind of each parameter. When a run-time function changes its parameters,
// its row has to change with it.
TEST(DataPartitionProxyTest, MemberSignaturesFollowTheRunTimeFunctions) {
   // Type names that recur in the rows. A name has to match in full, including the namespace and
   // the trailing star of a pointer.
   const std::string self = "norda::DataPartition*", commit = "norda::CommitInfo*", version = "norda::VersionRecord*";
   const std::string scanData = "norda::Partition::ScanData*", scanState = "norda::Partition::ScanState*";
   using K = std::vector<std::pair<uint8_t, uint8_t>>;
   // Gives n pointer entries, for functions whose parameters are all pointers. pointers(1) covers
   // those that take only the partition itself.
   auto pointers = [](size_t n) { return K(n, {PTR, 0}); };
   // The names and the kinds of a row run in parallel, one entry each per parameter with the
   // partition first. Every pointer type has the kind PTR, whatever it points to, so only the name
   // tells a CommitInfo from a VersionRecord. Cscan, for instance, has seven entries: six pointers
   // and a final int32.
   const test::ProxyRow rows[] = {
      {P::Cinit::object(), P::Cinit::binding(), "void",
       {self, "int32", "norda::PartitionObjectStore*", "int64", "norda::DataPartition::Description*", "norda::Partition::IndexInfo*",
        "int8*", "int8*"},
       {{PTR, 0}, {I32, 0}, {PTR, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {self}, pointers(1), 1},
      {P::Cwrite::object(), P::Cwrite::binding(), "void", {self}, pointers(1), 1},
      {P::Cread::object(), P::Cread::binding(), "void", {self}, pointers(1), 1},
      {P::Cdrop::object(), P::Cdrop::binding(), "void", {self}, pointers(1), 1},
      {P::CprepareInsert::object(), P::CprepareInsert::binding(), "void", {self, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {P::CinsertUnversioned::object(), P::CinsertUnversioned::binding(), "void", {self, "int64", "int8*", version},
       {{PTR, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CremoveUnversioned::object(), P::CremoveUnversioned::binding(), "void", {self, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {P::CfinalizeVersion::object(), P::CfinalizeVersion::binding(), "void", {self, "int64", version},
       {{PTR, 0}, {I64, 0}, {PTR, 0}}, 1},
      {P::CretrieveVersion::object(), P::CretrieveVersion::binding(), "int1", {self, "int64", "int8*", commit},
       {{PTR, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CretrieveTuple::object(), P::CretrieveTuple::binding(), "int1", {self, "int64", "int8*", commit, "int32*"},
       {{PTR, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CretrieveCmpSummary::object(), P::CretrieveCmpSummary::binding(), "int1", {self, "int64", "int64*", commit},
       {{PTR, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CupdateAttributes::object(), P::CupdateAttributes::binding(), "void", {self, "int64", "int32*", "int8*", version},
       {{PTR, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CprepareScan::object(), P::CprepareScan::binding(), "void", {self, scanData, scanState, "int64", "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {P::Cscan::object(), P::Cscan::binding(), "int32", {self, scanData, scanState, "int8*", "int8**", commit, "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   // The rows give result types by name, so the result kind is checked separately here, for one
   // int32 and one int1 function.
   EXPECT_EQ(P::Cscan::resultKind, I32);
   EXPECT_EQ(P::CretrieveVersion::resultKind, I1);
}

TEST(DataPartitionProxyTest, TheVersionSlotAndErrorProxies) {
   using E = proxy::RuntimeException;
   // The first two rows omit the trailing values and so keep the defaults of ProxyRow. The four
   // throwing functions take no parameters and must carry NoReturn, which says that control does
   // not come back after the call. The partition slot comes back as a pointer to a partition
   // pointer, so the caller gets the place that holds the partition and not just the partition.
   const test::ProxyRow rows[] = {
      {proxy::TransactionVersions::CcreateInsertVersion::object(), proxy::TransactionVersions::CcreateInsertVersion::binding(),
       "norda::VersionRecord*", {"norda::Transaction*", "norda::Database*", "int64"}, {{PTR, 0}, {PTR, 0}, {I64, 0}}, 1},
      {proxy::Database::CgetPartitionSlot::object(), proxy::Database::CgetPartitionSlot::binding(), "norda::Partition**",
       {"norda::Database*", "int32", "int32"}, {{PTR, 0}, {I32, 0}, {I32, 0}}, 1},
      {E::CthrowDiv0::object(), E::CthrowDiv0::binding(), "void", {}, {}, 0, 0, ir::FunctionFlags::NoReturn},
      {E::CthrowOverflow::object(), E::CthrowOverflow::binding(), "void", {}, {}, 0, 0, ir::FunctionFlags::NoReturn},
      {E::CthrowCanceled::object(), E::CthrowCanceled::binding(), "void", {}, {}, 0, 0, ir::FunctionFlags::NoReturn},
      {E::CthrowBulkInsertNotSupported::object(), E::CthrowBulkInsertNotSupported::binding(), "void", {}, {}, 0, 0,
       ir::FunctionFlags::NoReturn},
   };
   // Uses the same check as the partition's own proxies, so names, kinds and flags are held to the
   // same rules.
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// Checks the layout that generated code assumes for the run-time objects. Members are addressed by
// their position in these types, so a wrong size, order or member type would make it read or write
// the wrong bytes.
TEST(DataPartitionProxyTest, TheClassTypesCoverTheRunTimeObjects) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::DataPartition");
   EXPECT_EQ(type.getSizeAndAlignment().size, 336u);
   // The alignment is given as a power of two: 3 stands for 8 bytes, as the pointers and 64-bit
   // members require.
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   const std::vector<ir::Type>& members = type.getMembers();
   // Asserted rather than expected, because the checks below index into this list and must not run
   // on a shorter one.
   ASSERT_EQ(members.size(), 9u);
   // These constants are positions in the member list and not byte offsets. The position is
   // printed on failure to tell which of the four is wrong.
   for (uint32_t m : {P::memoryNodeMember, P::sizeMember, P::capacityMember, P::firstChunkCapacityInBitsMember})
      EXPECT_EQ(members[m], ir::Type(ir::Type::Int64)) << m;
   // The member is a pointer to the collector, which is therefore not embedded in the partition.
   // The description below is held the same way.
   EXPECT_EQ(members[P::deletedMember], proxy::MatchCollector::getType().pointerTo());
   EXPECT_EQ(members[P::descriptionMember], P::Description::getType().pointerTo());
   // The 32 chunk pointers are stored in the partition itself rather than behind another pointer.
   // At 8 bytes each they make up 256 of its 336 bytes.
   EXPECT_EQ(members[P::chunksMember], ir::Type(ir::Type::Int8).pointerTo().arrayOf(32));
   // A second request must give an equal type, so that types obtained in different places can be
   // compared.
   EXPECT_EQ(P::getType(), type);
   EXPECT_STREQ(P::Description::getType().getClassName(), "norda::DataPartition::Description");
   EXPECT_EQ(P::Description::getType().getSizeAndAlignment().size, 120u);
   ir::Type indexInfo = proxy::PartitionIndexInfo::getType();
   // Two members of 8 bytes each.
   EXPECT_EQ(indexInfo.getSizeAndAlignment().size, 16u);
   // Asserted because the next line reads the second member.
   ASSERT_EQ(indexInfo.getMembers().size(), 2u);
   EXPECT_EQ(indexInfo.getMembers()[1], ir::Type(ir::Type::Int64));
}

}
}
