// Damaged extract files: every damage ends in an error with its SQL state or engine code, never in a
// crash; a file cut short under a mapping becomes an error naming the file.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/EncodingFactory.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/file/PkgTableSpace.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace norda::rvx {
namespace {

using namespace norda::rvxwrite;

// Files go to the shared temporary directory under the given name, so saving again under that name
// replaces the earlier content.
std::u16string save(const std::vector<uint8_t>& bytes, const std::string& name) {
   std::string path = (std::filesystem::temp_directory_path() / name).string();
   writeFile(path, bytes);
   return toUtf16(path);
}

struct Column {
   std::u16string name;
   std::u16string encoding;
};

// Covers each encoding used in the sample at least once. Names and encodings must agree with those
// in samplePackage(), because readEverything() picks the decoder from this list.
const std::vector<Column> columns = {{u"id", u"affine"}, {u"g", u"for"}, {u"ts", u"delta"}, {u"flag", u"rle"},
   {u"day", u"dict"}, {u"amount", u"none"}, {u"name", u"none"}};

std::vector<uint8_t> samplePackage() {
   // The loop below fills these columns by index, so their order here must match it.
   std::vector<IntegerColumn> integers = {{u"id", 4, "affine", {}}, {u"g", 2, "for", {}}, {u"ts", 8, "delta", {}},
      {u"flag", 1, "rle", {}}, {u"day", 4, "dict", {}}, {u"amount", 8, "none", {}}};
   TextColumn name;
   name.name = u"name";
   // The values suit the encodings: steps of 998 or 1001 for ts, three runs for flag with changes
   // at rows 40 and 80, and twelve distinct days. Each seventh g and each fifth name is null, so
   // nulls are read as well.
   for (int64_t i = 1; i <= 100; ++i) {
      integers[0].values.push_back(i);
      integers[1].values.push_back(i % 7 ? std::optional<int64_t>(i % 50) : std::nullopt);
      integers[2].values.push_back(1'700'000'000'000 + i * 1000 + i % 3);
      integers[3].values.push_back(i / 40);
      integers[4].values.push_back(19000 + i % 12);
      integers[5].values.push_back(i * 31);
      name.values.push_back(i % 5 ? std::optional("n" + std::to_string(i % 13)) : std::nullopt);
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"sales", integers, {name});
   return writer.package().build();
}

// Opens the package and reads every column (its first 64 KiB: an affine size from a damaged header
// could be any number) and the text column's heap entries.
void readEverything(const std::u16string& path) {
   // Opening already reads the node tree, so damage to the header or to a node record ends here,
   // before any column is decoded.
   PkgTableSpace space(path);
   for (const Column& column : columns) {
      auto stream = EncodingFactory::CreateEncodingStream(space.OpenFile(u"Extract\\sales\\" + column.name + u".data"),
         column.encoding);
      std::vector<uint8_t> bytes(std::min<uint64_t>(stream->GetSize(), 65536));
      // Seek returns how many bytes are available from this position. That can be less than the
      // rest, hence the loop, or reach past the end of the buffer, hence the minimum.
      for (uint64_t at = 0; at < bytes.size();) {
         uint64_t take = std::min<uint64_t>(stream->Seek(at, stream->GetPageLimit(), false), bytes.size() - at);
         stream->ReadResident(0, take, bytes.data() + at);
         at += take;
      }
   }
   ValueHeap heap(space.OpenFile(u"Extract\\sales\\name.dict"), false, 255);
   // The values are dropped, as only an exception matters. The limit of 4096 keeps the loop short
   // whatever count the heap reports.
   for (uint64_t token = 0; token < std::min<uint64_t>(heap.GetCount(), 4096); ++token) heap.GetValue(token);
}

// "ok", "sqlstate XXXXX" or "rvx NNNNN": how reading the file ended.
std::string outcome(const std::u16string& path) {
   // Only the two error families of the engine are turned into text. An exception of another type
   // passes through and fails the test.
   try {
      readEverything(path);
      return "ok";
   } catch (const RuntimeException& error) {
      return "sqlstate " + toString(error.state);
   } catch (const RVX_RuntimeError& error) {
      return "rvx " + std::to_string(error.getCode());
   }
}

// Where the parts of the sample package lie.
struct Layout {
   Package::Extent root;
   // Where the contents of a file lie, with the encoding header at their start.
   std::map<std::u16string, Package::Extent> data;
   // Where the node records themselves lie, including the one of the directory "sales".
   std::map<std::u16string, Package::Extent> nodes;
};

// Has to be given an intact package: the offsets are taken from its parsed tree and then used to
// aim the damage at single fields.
Layout layoutOf(const std::u16string& path) {
   Layout layout;
   auto root = Package::Open(DataFile::open(path));
   layout.root = root->extent;
   for (const Column& column : columns) {
      for (const std::u16string& file : {column.name + u".data", column.name + u".type"}) {
         auto node = std::dynamic_pointer_cast<const Package::File>(Package::Lookup(root, u"Extract\\sales\\" + file));
         layout.data[file] = node->data;
         layout.nodes[file] = node->extent;
      }
   }
   layout.nodes[u"sales"] = Package::Lookup(root, u"Extract\\sales")->extent;
   return layout;
}

struct Damage {
   const char* name;
   std::function<void(std::vector<uint8_t>&, const Layout&)> apply;
   const char* expected;
};

// Inverting all bits changes the byte whatever it held. On the top byte of a small little-endian
// number it turns 0 into 0xFF and makes the number enormous.
void flip(std::vector<uint8_t>& bytes, uint64_t at) { bytes.at(at) ^= 0xFF; }
// The field must lie within the bytes, since nothing is resized here.
void store(std::vector<uint8_t>& bytes, uint64_t at, uint32_t width, uint64_t value) {
   storeLittleEndian(bytes.data() + at, width, value);
}

// Offsets follow the records. The 28-byte file header has its version at 8, the root's begin at 12
// and its end at 20, so 27 bytes are one too few and byte 27 is the top of the root's end. A
// directory record has its entry count at 4 and the first name's length at 8 to 11. A file record
// has the begin of its data at 4 and the end at 12 to 19. "AffineHeaderCut" rewrites that end so
// that only 30 bytes of the column remain.
const std::vector<Damage> damages = {
   {"TruncatedBelowTheHeader", [](auto& b, auto&) { b.resize(27); }, "rvx 40282"},
   {"TruncatedToHalf", [](auto& b, auto&) { b.resize(b.size() / 2); }, "rvx 40280"},
   {"Zeroed", [](auto& b, auto&) { std::fill(b.begin(), b.end(), 0); }, "sqlstate 42809"},
   {"MagicFlipped", [](auto& b, auto&) { flip(b, 3); }, "sqlstate 42809"},
   {"VersionZero", [](auto& b, auto&) { store(b, 8, 4, 0); }, "sqlstate 0AS01"},
   {"VersionThree", [](auto& b, auto&) { store(b, 8, 4, 3); }, "sqlstate 0AS01"},
   {"RootEndFlipped", [](auto& b, auto&) { flip(b, 27); }, "rvx 40280"},
   {"RootBeginAfterEnd", [](auto& b, const Layout& l) { store(b, 12, 8, l.root.end + 1); }, "rvx 40280"},
   {"RootTypeFlipped", [](auto& b, const Layout& l) { flip(b, l.root.begin); }, "rvx 40281"},
   {"EntryCountFlipped", [](auto& b, const Layout& l) { flip(b, l.nodes.at(u"sales").begin + 4); }, "rvx 40229"},
   {"EntryNameLengthFlipped", [](auto& b, const Layout& l) { flip(b, l.nodes.at(u"sales").begin + 11); }, "rvx 40229"},
   {"FileNodeDataEndFlipped", [](auto& b, const Layout& l) { flip(b, l.nodes.at(u"g.data").begin + 19); }, "rvx 40279"},
   {"ForValuesPerPageZero", [](auto& b, const Layout& l) { store(b, l.data.at(u"g.data").begin + 16, 4, 0); }, "rvx 40169"},
   {"ForValuesPerPageNot32", [](auto& b, const Layout& l) { store(b, l.data.at(u"g.data").begin + 16, 4, 1000); }, "rvx 40169"},
   {"ForBitWidthZero", [](auto& b, const Layout& l) { store(b, l.data.at(u"g.data").begin + 22, 1, 0); }, "rvx 40172"},
   {"ForValueWidthThree", [](auto& b, const Layout& l) { store(b, l.data.at(u"g.data").begin + 23, 1, 3); }, "rvx 40169"},
   {"ForSizeOutgrowsPages", [](auto& b, const Layout& l) { flip(b, l.data.at(u"g.data").begin + 5); }, "rvx 40169"},
   {"ForDataOffsetPastEnd", [](auto& b, const Layout& l) { flip(b, l.data.at(u"g.data").begin + 12); }, "rvx 40169"},
   {"DeltaPageWidthsUnlike", [](auto& b, const Layout& l) { store(b, l.data.at(u"ts.data").begin + 23, 1, 0); }, "rvx 40114"},
   {"DictionaryEntryCountFlipped", [](auto& b, const Layout& l) { flip(b, l.data.at(u"day.data").begin + 30); }, "rvx 40123"},
   {"DictionaryBitsFlipped", [](auto& b, const Layout& l) { store(b, l.data.at(u"day.data").begin + 22, 1, 30); }, "rvx 40126"},
   {"RunLengthSizeBeyondRuns", [](auto& b, const Layout& l) { store(b, l.data.at(u"flag.data").begin, 8, 4000); }, "rvx 40389"},
   {"RunLengthWidthZero", [](auto& b, const Layout& l) { store(b, l.data.at(u"flag.data").begin + 9, 1, 0); }, "rvx 40391"},
   {"AffineHeaderCut", [](auto& b, const Layout& l) { store(b, l.nodes.at(u"id.data").begin + 12, 8, l.data.at(u"id.data").begin + 30); }, "rvx 40005"},
};

class DamagedFile : public testing::TestWithParam<Damage> {};

TEST_P(DamagedFile, EndsInAnError) {
   std::vector<uint8_t> intact = samplePackage();
   // The undamaged package must read without an error first, otherwise the expected code could
   // come from something other than the damage.
   ASSERT_EQ(outcome(save(intact, "intact.rvx")), "ok");
   // The layout is taken from the intact file because many of the damaged ones cannot be opened.
   Layout layout = layoutOf(save(intact, "intact.rvx"));
   std::vector<uint8_t> damaged = intact;
   GetParam().apply(damaged, layout);
   EXPECT_EQ(outcome(save(damaged, std::string("damaged-") + GetParam().name + ".rvx")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedFile, testing::ValuesIn(damages), [](const auto& info) { return info.param.name; });

// Each round starts from a fresh copy, so exactly one byte differs from the intact package and
// damage never adds up.
TEST(DamagedFile, EveryFlippedByteGivesAnAnswerOrAnError) {
   std::vector<uint8_t> intact = samplePackage();
   std::u16string path = save(intact, "flipped.rvx");
   for (size_t at = 0; at < intact.size(); ++at) {
      std::vector<uint8_t> damaged = intact;
      flip(damaged, at);
      rvxwrite::writeFile(toUtf8(path), damaged);
      // Only the way it ends matters: a crash or a hang would end the test program instead.
      std::string result = outcome(path);
      EXPECT_FALSE(result.empty()) << "byte " << at;
   }
}

TEST(DamagedFile, FileCutShortUnderAMappingNamesTheFile) {
   std::u16string path = save(samplePackage(), "cut.rvx");
   PkgTableSpace space(path);
   auto plain = space.OpenFile(u"Extract\\sales\\amount.data");
   // Opened before the file is cut, so its header is read from intact bytes and only the later
   // page read meets the missing ones.
   auto encoded = EncodingFactory::CreateEncodingStream(space.OpenFile(u"Extract\\sales\\g.data"), u"for");
   // Makes the whole column resident while the file is still complete. Without this the read below
   // would not touch pages that have lost their file.
   ASSERT_EQ(plain->Seek(0, plain->GetSize(), false), plain->GetSize());
   // The mapping stays but its pages have no file behind them any more. On POSIX systems touching
   // one raises a bus error, which has to arrive here as an exception.
   std::filesystem::resize_file(toUtf8(path), 0);
   // Two ways into the lost pages: copying plain bytes that were already resident, and a seek in
   // the encoded stream, which has to read its input to decode it.
   for (auto read : std::vector<std::function<void()>>{
           [&] {
              std::vector<uint8_t> bytes(plain->GetSize());
              plain->ReadResident(0, bytes.size(), bytes.data());
           },
           [&] { encoded->Seek(0, encoded->GetSize(), false); }}) {
      try {
         read();
         // Records the failure without leaving the loop, so the second read is tried as well.
         ADD_FAILURE() << "read a file cut short";
      } catch (const RuntimeException& error) {
         // 58030 is the SQL state for an I/O error, which sets this apart from damaged content.
         EXPECT_EQ(toString(error.state), "58030");
         EXPECT_NE(std::string(error.message.localized()).find("cut.rvx"), std::string::npos) << error.message.localized();
      }
   }
}

}
}
