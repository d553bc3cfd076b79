// The rvxwrite program: rows in, a package out that the table space reads back.
#include "rts/rvx/data/EncodingFactory.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/file/PkgTableSpace.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace norda::rvx {
namespace {

// Writes the rows to rows.tsv in the temporary directory, replacing the previous call's file, and
// feeds them to the program through a shell. The arguments are not quoted, so the shell splits
// them at spaces. Returns the exit code, or -1 when the command did not exit normally.
int runWriter(const std::string& arguments, const std::string& rows) {
   auto folder = std::filesystem::temp_directory_path();
   // The temporary stream closes at the end of this statement, so the rows are on file before the
   // command opens them.
   std::ofstream(folder / "rows.tsv") << rows;
   std::string command = std::string(RVXWRITE_PROGRAM) + " " + arguments + " < " + (folder / "rows.tsv").string() + " 2>/dev/null";
   int status = std::system(command.c_str());
   return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Rvxwrite, WritesATableTheTableSpaceReads) {
   std::string out = (std::filesystem::temp_directory_path() / "sales.rvx").string();
   ASSERT_EQ(runWriter(out + " Extract sales id:int4:affine g:int2:for name:text", "1\t5\tab\n2\t\\N\t\n3\t7\tab\n"), 0);
   PkgTableSpace space(toUtf16(out));
   auto id = EncodingFactory::CreateEncodingStream(space.OpenFile(u"Extract\\sales\\id.data"), u"affine");
   // Three int4 values take 3 * 4 = 12 bytes; the int2 column below takes 6.
   ASSERT_EQ(id->Seek(0, 12, false), 12u);
   int32_t ids[3];
   id->ReadResident(0, 12, ids);
   EXPECT_EQ(std::vector<int32_t>(ids, ids + 3), (std::vector<int32_t>{1, 2, 3}));
   auto g = EncodingFactory::CreateEncodingStream(space.OpenFile(u"Extract\\sales\\g.data"), u"for");
   ASSERT_EQ(g->Seek(0, 6, false), 6u);
   int16_t gs[3];
   g->ReadResident(0, 6, gs);
   // The \N of the second row comes back as the smallest int2, which marks the null.
   EXPECT_EQ(std::vector<int16_t>(gs, gs + 3), (std::vector<int16_t>{5, INT16_MIN, 7}));
   auto tokens = space.OpenFile(u"Extract\\sales\\name.data");
   ASSERT_EQ(tokens->Seek(0, 12, false), 12u);
   uint32_t names[3];
   tokens->ReadResident(0, 12, names);
   ValueHeap heap(space.OpenFile(u"Extract\\sales\\name.dict"), false, 255);
   // Rows 1 and 3 both hold "ab" and must share one dictionary token.
   EXPECT_EQ(names[0], names[2]);
   EXPECT_EQ(*heap.GetValue(names[0]), (std::vector<uint8_t>{'a', 'b'}));
   // The second row's name is empty and must read as no value. Its token may be stored as
   // UINT32_MAX, which is mapped to the heap's own null token before the lookup.
   EXPECT_FALSE(heap.GetValue(names[1] == UINT32_MAX ? ValueHeap::nullToken : names[1]));
}

TEST(Rvxwrite, AddsMetadataTablesAndUtf16Text) {
   std::string out = (std::filesystem::temp_directory_path() / "labels.rvx").string();
   ASSERT_EQ(runWriter("--metadata " + out + " Extract labels label:text16", "a\nb\n"), 0);
   PkgTableSpace space(toUtf16(out));
   EXPECT_TRUE(space.IsDirectory(u"SYS\\COLUMNPROPS"));
   ValueHeap heap(space.OpenFile(u"Extract\\labels\\label.dict"), false, 255);
   // text16 values are stored as little-endian UTF-16, so "a" takes the two bytes 'a' and 0.
   EXPECT_EQ(*heap.GetValue(0), (std::vector<uint8_t>{'a', 0}));
}

TEST(Rvxwrite, RefusesWhatItCannotWrite) {
   std::string out = (std::filesystem::temp_directory_path() / "bad.rvx").string();
   // The steps from 1 to 5 to 6 are 4 and 1, so no single affine rule fits. The next two cases are
   // an unknown type and a row with fewer fields than columns; missing columns give 2 instead of
   // 1.
   EXPECT_EQ(runWriter(out + " Extract t id:int4:affine", "1\n5\n6\n"), 1);
   EXPECT_EQ(runWriter(out + " Extract t id:int3", "1\n"), 1);
   EXPECT_EQ(runWriter(out + " Extract t id:int4 n:text", "1\n"), 1);
   EXPECT_EQ(runWriter(out + " Extract", ""), 2);
}

}
}
