// Tests of root records: their bytes, the choice between the two slots and the classification of broken slots.
#include "StorageTestSupport.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/RootRecord.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace norda {
namespace {

using test::expectRuntimeError;
using test::loadAt;
using test::storeAt;

// Builds root records in memory and checks their byte layout, the choice between the two slots and
// the error reported when neither slot can be used. The selection tests start from two valid
// records made by slotsWith, damage them at fixed offsets and hand both to
// RootRecord::selectValid. After a change, reseal renews the slot's checksum when a check other
// than the checksum is meant to decide. The remaining tests cover the hash and log form of
// DatabaseFileInfo and the checksum seed chosen by version.
DatabaseFileInfo sampleInfo() {
   DatabaseFileInfo info;
   info.version = 1;
   info.encrypted = true;
   info.creationVersion = {3, 4, 5};
   info.sizeAtCommit = 131072;
   info.directoryStart = 8192;
   info.directorySize = 12352;
   info.directoryAllocationSize = 12416;
   info.redoFileSequenceNumber = 77;
   info.lastWrite = 123456789;
   return info;
}

// Both slots, each a valid record with the given sequence number.
std::vector<uint8_t> slotsWith(uint64_t sequence0, uint64_t sequence1) {
   std::vector<uint8_t> slots(RootRecord::slotsSize);
   RootRecord::build(slots.data(), sampleInfo(), sequence0, {1, 2, 3});
   // Slot 1 follows slot 0 directly, so its fields sit at 4096 plus their offset in the record.
   RootRecord::build(slots.data() + RootRecord::size, sampleInfo(), sequence1, {1, 2, 3});
   return slots;
}

// Call this after editing a field. Without it the slot fails on its checksum and the check of the
// edited field is never reached.
void reseal(std::vector<uint8_t>& slots, uint32_t slot) {
   uint8_t* record = slots.data() + slot * RootRecord::size;
   uint32_t checksum = RootRecord::computeChecksum(record);
   // The checksum lies in the last four bytes, at 4092, outside the range it covers, so storing it
   // does not make it stale.
   std::memcpy(record + RootRecord::checksumOffset, &checksum, 4);
}

TEST(RootRecord, BuildWritesEveryField) {
   // The 0xEE fill shows that build clears the unused range from 104 to 4091 itself and does not
   // rely on zeroed memory.
   std::vector<uint8_t> record(RootRecord::size, 0xEE);
   RootRecord::build(record.data(), sampleInfo(), 41, {1, 2, 3});
   EXPECT_EQ(std::string(record.begin(), record.begin() + 5), "Norda");
   EXPECT_EQ(record[5], 8);
   EXPECT_EQ(loadAt<uint16_t>(record, 6), 0);
   EXPECT_EQ(loadAt<uint16_t>(record, 8), 1);
   EXPECT_EQ(loadAt<uint16_t>(record, 10), 1);
   EXPECT_EQ(record[12], 1);
   // The version passed to build comes first, at 24 to 35; the creation version from the info
   // follows at 36 to 47.
   EXPECT_EQ(loadAt<uint32_t>(record, 24), 1u);
   EXPECT_EQ(loadAt<uint32_t>(record, 28), 2u);
   EXPECT_EQ(loadAt<uint32_t>(record, 32), 3u);
   EXPECT_EQ(loadAt<uint32_t>(record, 36), 3u);
   EXPECT_EQ(loadAt<uint32_t>(record, 40), 4u);
   EXPECT_EQ(loadAt<uint32_t>(record, 44), 5u);
   EXPECT_EQ(loadAt<uint64_t>(record, 48), 41u);
   EXPECT_EQ(loadAt<uint64_t>(record, 56), 131072u);
   EXPECT_EQ(loadAt<uint64_t>(record, 64), 8192u);
   EXPECT_EQ(loadAt<uint64_t>(record, 72), 12352u);
   EXPECT_EQ(loadAt<uint64_t>(record, 80), 12416u);
   EXPECT_EQ(loadAt<uint64_t>(record, 88), 77u);
   EXPECT_EQ(loadAt<uint64_t>(record, 96), 123456789u);
   for (size_t i = 104; i < 4092; ++i) ASSERT_EQ(record[i], 0) << i;
   EXPECT_EQ(loadAt<uint32_t>(record, 4092), crc32c(0, record.data(), 4092));

   DatabaseFileInfo read = DatabaseFileInfo::fromRootRecord(record.data());
   // The record stores the number it was written with, 41. Reading it back gives the number for
   // the next record, 42.
   EXPECT_EQ(read.nextRootSequenceNumber, 42u);
   EXPECT_EQ(read.lastModifiedVersion, (NordaVersion::VersionNumber{1, 2, 3}));
   // sampleInfo leaves these two fields at their defaults, so they are reset before the whole
   // structures are compared.
   read.nextRootSequenceNumber = 0;
   read.lastModifiedVersion = {};
   EXPECT_EQ(read, sampleInfo());
}

TEST(RootRecord, SelectsTheValidSlotWithTheHigherSequenceNumber) {
   struct Case {
      const char* name;
      std::function<void(std::vector<uint8_t>&)> change;
      uint32_t expected;
   };
   // Each case starts with number 5 in slot 0 and 6 in slot 1. A changed byte without reseal makes
   // the slot invalid, so its higher number no longer counts. In the last case ~0 would be -1 in a
   // signed comparison and lose to 5.
   const Case cases[] = {
      {"slot 1 newer", [](auto&) {}, 1},
      {"equal numbers take slot 0", [](auto& s) { storeAt<uint64_t>(s, 4096 + 48, 5), reseal(s, 1); }, 0},
      {"slot 0 newer", [](auto& s) { storeAt<uint64_t>(s, 48, 9), reseal(s, 0); }, 0},
      {"newer slot 1 with a wrong checksum", [](auto& s) { s[4096 + 200] = 1; }, 0},
      {"slot 0 broken", [](auto& s) { s[0] = 'X'; }, 1},
      {"unsigned comparison", [](auto& s) { storeAt<uint64_t>(s, 4096 + 48, ~0ull), reseal(s, 1); }, 1},
   };
   for (const auto& c : cases) {
      auto slots = slotsWith(5, 6);
      c.change(slots);
      EXPECT_EQ(RootRecord::selectValid(slots.data(), true), c.expected) << c.name;
   }
}

TEST(RootRecord, BrokenSlotsReportTheMostSpecificReason) {
   const std::string magic =
      "invalid magic value in header. This is not a Norda database or the database is corrupt and needs to be "
      "re-created.";
   const std::string checksum = "invalid header checksum. The database is corrupt and needs to be re-created.";
   const std::string bitness =
      "invalid bitness value in header. Either the database has been created on an unsupported platform or the "
      "database is corrupt and needs to be re-created.";
   struct Case {
      const char* name;
      std::function<void(std::vector<uint8_t>&)> change;
      const char* state;
      std::string message;
   };
   // Applies one change to both slots, passing the start of each, so b / 4096 in the cases below
   // is the slot number.
   auto both = [](std::function<void(std::vector<uint8_t>&, size_t)> f) {
      return [f](std::vector<uint8_t>& s) {
         f(s, 0);
         f(s, 4096);
      };
   };
   // A slot that got further through the checks gives the better reason: a wrong checksum outranks
   // a wrong magic, and an unsupported version outranks a wrong checksum. On a tie slot 0 is
   // reported: the file type case stores 2 and 3, and the message names 2.
   const Case cases[] = {
      {"both magics", both([](auto& s, size_t b) { s[b] = 'X'; }), "42809", magic},
      {"magic and checksum", [](auto& s) { s[0] = 'X', s[4096 + 300] = 1; }, "XX001", checksum},
      {"bitness", both([](auto& s, size_t b) { s[b + 5] = 4, reseal(s, b / 4096); }), "XX001", bitness},
      {"file type", both([](auto& s, size_t b) { storeAt<uint16_t>(s, b + 8, 2 + b / 4096), reseal(s, b / 4096); }),
         "42809", "unsupported file type 2 (supported file type: 1)"},
      {"version 2", both([](auto& s, size_t b) { storeAt<uint16_t>(s, b + 10, 2), reseal(s, b / 4096); }), "0AS01",
         "unsupported version 2 (max supported version: 1). To open this database, please update your product."},
      {"version in slot 1 beats a checksum in slot 0",
         [](auto& s) { s[100] = 1, storeAt<uint16_t>(s, 4096 + 10, 7), reseal(s, 1); }, "0AS01",
         "unsupported version 7 (max supported version: 1). To open this database, please update your product."},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto slots = slotsWith(1, 2);
      c.change(slots);
      expectRuntimeError([&] { RootRecord::selectValid(slots.data(), true); }, c.state, c.message);
   }
}

TEST(RootRecord, VersionIsCheckedOnlyWhenAsked) {
   auto slots = slotsWith(1, 2);
   for (size_t base : {0, 4096}) {
      storeAt<uint16_t>(slots, base + 10, 2);
      // The checksum has to be right again, or both slots would be refused whatever the version
      // argument says.
      reseal(slots, base / 4096);
   }
   // With the version check off, version 2 is accepted and the higher sequence number decides as
   // usual.
   EXPECT_EQ(RootRecord::selectValid(slots.data(), false), 1u);
   for (size_t base : {0, 4096}) {
      storeAt<uint16_t>(slots, base + 10, 65535);
      reseal(slots, base / 4096);
   }
   // Version 65535 passes even with the check on, although 2 and 7 are refused, so this value is
   // exempt from the maximum.
   EXPECT_EQ(RootRecord::selectValid(slots.data(), true), 1u);
}

TEST(DatabaseFileInfo, HashCoversTheFieldsInOrder) {
   DatabaseFileInfo info = sampleInfo();
   info.nextRootSequenceNumber = 3;
   info.directoryChecksum = 0xABCD;
   info.lastRootBlock = 1;
   // The order is that of the log form below: sequence number, last write, size, the directory
   // fields, redo number, the three parts of the creation version, version, the two flags and the
   // last root block. lastModifiedVersion has no word here.
   const uint64_t words[15] = {3, 123456789, 131072, 0xABCD, 8192, 12352, 12416, 77, 3, 4, 5, 1, 0, 1, 1};
   EXPECT_EQ(info.hash(), hashWords(words, words + 15));
   DatabaseFileInfo other = info;
   // Changing one flag must show in both the hash and the comparison.
   other.hasUncommittedChanges = true;
   EXPECT_NE(other.hash(), info.hash());
   EXPECT_NE(other, info);
}

TEST(DatabaseFileInfo, LogFormListsTheFieldsInOrder) {
   DatabaseFileInfo info = sampleInfo();
   info.nextRootSequenceNumber = 3;
   LeanStringStream<64> out;
   JSONWriter writer(out, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Compact);
   // writeLog adds only the members, so the caller has to open and close the object around it.
   auto state = writer.beginObject(JSONWriter::Style::Compact);
   info.writeLog(writer);
   writer.endObject(state);
   EXPECT_EQ(out.view(),
      "{\"root-sequence-number\":3,\"last-write\":123456789,\"size-at-commit\":131072,\"directory-crc\":0,"
      "\"last-directory-start\":8192,\"last-directory-size\":12352,\"last-directory-allocation-size\":12416,"
      "\"redo-file-seq-number\":77,\"creation-norda-version\":\"3.4.5\",\"version\":1,"
      "\"has-uncommitted-changes\":false,\"is-encrypted\":true,\"last-root-block\":0}");
}

TEST(DatabaseFileInfo, ChecksumSeedFollowsTheVersion) {
   // Version 0 gets seed 0 and the later versions 0x1234. The root record's own checksum does not
   // follow this rule: it starts from 0 for version 1 too.
   EXPECT_EQ(crcSeedForVersion(0), 0u);
   EXPECT_EQ(crcSeedForVersion(1), 0x1234u);
   EXPECT_EQ(crcSeedForVersion(65535), 0x1234u);
}

}
}
