// The package container read from files the writer makes or, for trees the writer never makes, from
// node records put together here: lookups, the table space, and trees that must fail cleanly.
#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/file/PkgTableSpace.hpp"
#include "tools/rvxwrite/PackageWriter.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace norda::rvx {
namespace {

using rvxwrite::PackageWriter;

std::u16string save(const std::vector<uint8_t>& bytes, const std::string& name) {
   std::string path = (std::filesystem::temp_directory_path() / name).string();
   rvxwrite::writeFile(path, bytes);
   return toUtf16(path);
}

// Node records laid out by hand, for trees that only a damaged or hostile file holds.
struct RawPackage {
   std::vector<uint8_t> bytes = std::vector<uint8_t>(28);

   void put(uint32_t width, uint64_t value) {
      size_t at = bytes.size();
      bytes.resize(at + width);
      storeLittleEndian(bytes.data() + at, width, value);
   }
   void setHeader(uint64_t rootBegin, uint64_t rootEnd, uint32_t version = 1) {
      storeLittleEndian(bytes.data(), 8, Package::signature);
      storeLittleEndian(bytes.data() + 8, 4, version);
      storeLittleEndian(bytes.data() + 12, 8, rootBegin);
      storeLittleEndian(bytes.data() + 20, 8, rootEnd);
   }
   // A directory whose entries all point at the same extent; returns its own extent.
   std::pair<uint64_t, uint64_t> directory(uint32_t entries, uint64_t childBegin, uint64_t childEnd) {
      uint64_t begin = bytes.size();
      put(4, Package::directoryType);
      put(4, entries);
      for (uint32_t i = 0; i < entries; ++i) {
         put(4, 1);
         put(2, u'a' + i);
         put(8, childBegin);
         put(8, childEnd);
      }
      return {begin, bytes.size()};
   }
};

int rangeErrorCode(const std::vector<uint8_t>& bytes, const std::string& name) {
   try {
      PkgTableSpace space(save(bytes, name));
   } catch (const RVX_RangeError& error) {
      return error.getCode();
   }
   return 0;
}

TEST(Package, LooksUpPathsBelowTheRoot) {
   PackageWriter writer;
   writer.addFile(u"s\\t\\c.type", {'n'});
   writer.addFile(u"s\\t\\a/b", {'x', 'y'});
   writer.addDirectory(u"s\\empty");
   PkgTableSpace space(save(writer.build(), "lookup.rvx"));
   EXPECT_TRUE(space.IsDirectory(u""));
   EXPECT_TRUE(space.IsDirectory(u"."));
   EXPECT_TRUE(space.IsFile(u"s\\t\\c.type"));
   EXPECT_TRUE(space.IsFile(u"\\s\\t\\c.type"));
   EXPECT_TRUE(space.IsFile(u"s\\t\\a/b"));
   EXPECT_FALSE(space.Exists(u"s\\t\\a"));
   EXPECT_FALSE(space.Exists(u"s\\t\\"));
   EXPECT_FALSE(space.Exists(u"s\\.\\t"));
   EXPECT_FALSE(space.Exists(u"\\\\s"));
   EXPECT_EQ(space.ListDirectory(u"s"), (std::vector<std::u16string>{u"empty", u"t"}));
   EXPECT_TRUE(space.ListDirectory(u"s\\empty").empty());
   EXPECT_EQ(space.OpenFile(u"s\\t\\a/b")->GetSize(), 2u);
   try {
      space.ListDirectory(u"s\\t\\c.type");
      FAIL();
   } catch (const RVX_RuntimeError& error) {
      EXPECT_EQ(error.getCode(), 40308);
   }
   try {
      space.OpenFile(u"s\\t");
      FAIL();
   } catch (const RVX_RuntimeError& error) {
      EXPECT_EQ(error.getCode(), 40309);
   }
   // Closing drops the tree; the next question opens the package again.
   space.Close();
   EXPECT_TRUE(space.Exists(u"s\\t\\c.type"));
}

TEST(Package, ReadsAReplacedFileAnew) {
   PackageWriter first;
   first.addFile(u"v", {'1'});
   std::u16string path = save(first.build(), "replaced.rvx");
   PkgTableSpace before(path);
   auto old = before.OpenFile(u"v");
   PackageWriter second;
   second.addFile(u"v", {'2', '2'});
   std::string next = toUtf8(path) + ".next";
   rvxwrite::writeFile(next, second.build());
   std::filesystem::rename(next, toUtf8(path));
   // The stream opened before keeps the old file; a new open sees the new one.
   PkgTableSpace after(path);
   EXPECT_EQ(after.OpenFile(u"v")->GetSize(), 2u);
   EXPECT_EQ(old->GetSize(), 1u);
   ASSERT_EQ(old->Seek(0, 1, false), 1u);
   EXPECT_EQ(*old->GetInput(0), '1');
}

TEST(Package, MatchesNamesByTheirDecomposedForm) {
   PackageWriter writer;
   writer.addFile(u"caf\u00e9", {'1'});
   writer.addFile(u"nai\u0308ve", {'2'});
   PkgTableSpace space(save(writer.build(), "normal.rvx"));
   // Composed and decomposed spellings find the entry stored in the other form.
   EXPECT_TRUE(space.IsFile(u"cafe\u0301"));
   EXPECT_TRUE(space.IsFile(u"na\u00efve"));
   EXPECT_FALSE(space.Exists(u"cafe"));
}

TEST(Package, ReadsAFileAsRoot) {
   RawPackage raw;
   uint64_t begin = raw.bytes.size();
   raw.put(4, Package::fileType);
   raw.put(8, 10);
   raw.put(8, 10);
   raw.put(4, 0);
   raw.setHeader(begin, raw.bytes.size());
   PkgTableSpace space(save(raw.bytes, "fileroot.rvx"));
   EXPECT_TRUE(space.IsFile(u""));
   EXPECT_FALSE(space.Exists(u"x"));
   EXPECT_EQ(space.OpenFile(u"")->GetSize(), 0u);
}

TEST(Package, StopsAtADirectoryNamingItself) {
   RawPackage raw;
   // The entry points at the directory's own record: 28 + 8 + 22 bytes.
   auto root = raw.directory(1, 28, 58);
   ASSERT_EQ(root.second, 58u);
   raw.setHeader(root.first, root.second);
   EXPECT_EQ(rangeErrorCode(raw.bytes, "self.rvx"), 40280);
}

TEST(Package, StopsAtEntriesSharingOneSubtree) {
   // Forty levels of two entries each pointing at the next level: 2^40 parses without a budget.
   RawPackage raw;
   auto level = raw.directory(0, 0, 0);
   for (int i = 0; i < 40; ++i) level = raw.directory(2, level.first, level.second);
   raw.setHeader(level.first, level.second);
   EXPECT_EQ(rangeErrorCode(raw.bytes, "shared.rvx"), 40280);
}

TEST(Package, RefusesANameLongerThanItsNode) {
   RawPackage raw;
   uint64_t begin = raw.bytes.size();
   raw.put(4, Package::directoryType);
   raw.put(4, 1);
   // Four thousand million code units announced in a record of a few bytes: refused before any allocation.
   raw.put(4, 0xFFFFFFFF);
   raw.put(8, 0);
   raw.setHeader(begin, raw.bytes.size());
   EXPECT_EQ(rangeErrorCode(raw.bytes, "longname.rvx"), 40229);
}

TEST(Package, KeepsNodeRecordChecks) {
   RawPackage raw;
   auto empty = raw.directory(0, 0, 0);
   raw.setHeader(empty.first, empty.second);
   EXPECT_NO_THROW(PkgTableSpace(save(raw.bytes, "emptydir.rvx")));
   raw.put(1, 0);
   raw.setHeader(empty.first, empty.second + 1);
   EXPECT_EQ(rangeErrorCode(raw.bytes, "unconsumed.rvx"), 40277);
   raw.setHeader(empty.first, raw.bytes.size() + 1);
   EXPECT_EQ(rangeErrorCode(raw.bytes, "pastend.rvx"), 40280);
}

}
}
