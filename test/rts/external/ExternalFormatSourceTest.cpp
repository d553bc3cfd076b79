// Tests of the sources of external input: file names under load_path, offsets, read errors, the
// one reader of the client's stream, and the readers' skipping and rewinding.
#include "rts/external/ExternalFormatSource.hpp"

#include "ExternalInputTestSupport.hpp"
#include "infra/util/LogConfig.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::MemoryInputInfo;
using test::MemoryReader;
using test::ScopedSetting;
using test::TemporaryFile;
using test::TemporaryDirectory;

// Reads pieces of at most seven bytes until a read returns 0, so longer contents also check that
// successive reads continue where the last one stopped.
std::string readAll(ExternalSourceReader& reader) {
   std::string result;
   char buffer[7];
   while (uint64_t n = reader.read(buffer, sizeof(buffer))) result.append(buffer, n);
   return result;
}

class ExternalFormatSourceTest : public ::testing::Test {
   protected:
   // Declared before the resources, which are built from its transaction and must be destroyed
   // before it.
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
};

TEST_F(ExternalFormatSourceTest, FileSourceReadsFromItsOffsetAndMakesAReaderPerCall) {
   TemporaryFile file("0123456789");
   std::string name = file.name();
   // Raw memory of the right size and alignment in which create builds the source. No destructor
   // runs on its own, so the test must end with destroy.
   alignas(ExternalFormatFileSource) char memory[sizeof(ExternalFormatFileSource)];
   auto& source = *reinterpret_cast<ExternalFormatFileSource*>(memory);
   ExternalFormatFileSource::create(source, name.c_str(), false, 3);
   EXPECT_EQ(source.getKind(), ExternalFormatSource::Kind::File);
   EXPECT_STREQ(source.getName(), name.c_str());
   for (int pass = 0; pass < 2; ++pass) {
      // Each call gives an independent reader that starts at offset 3 again, although the first
      // pass read to the end.
      auto reader = source.createReader(resources);
      ASSERT_TRUE(reader);
      // The size is that of the whole file, not of the seven bytes behind the offset.
      EXPECT_EQ(reader->getSize(), 10u);
      EXPECT_EQ(readAll(*reader), "3456789");
      ASSERT_TRUE(reader->canRewind());
      reader->rewind();
      // Rewinding goes to the start of the file, not to the source's offset: skipping 8 from byte
      // 0 leaves "89", while from offset 3 only seven bytes would have been left to skip.
      EXPECT_EQ(reader->skip(8), 8u);
      EXPECT_EQ(readAll(*reader), "89");
   }
   ExternalFormatFileSource::destroy(source);
}

// A file opened while its writer may still append (the server's own log) is read up to its last whole line: the
// part of a line the writer has not finished is left for a later reading.
TEST_F(ExternalFormatSourceTest, ASharedWriteSourceEndsAtItsLastWholeLine) {
   // Longer than the final unfinished part by one byte, so in the last case the search for a line
   // end has to go back over 5000 bytes before it finds one at position 5002.
   const std::string longLine = std::string(5000, 'x') + "\n";
   struct Case {
      std::string contents;
      uint64_t offset;
      std::string read;
   };
   // A first line such as {"a":1} takes 8 bytes with its line end, so offset 8 is the start of the
   // second line. If no line end follows the offset, nothing is read.
   const Case cases[] = {
      {"{\"a\":1}\n{\"a\":2}\n{\"a\"", 0, "{\"a\":1}\n{\"a\":2}\n"},
      {"{\"a\":1}\n{\"a\":2}\n", 0, "{\"a\":1}\n{\"a\":2}\n"},
      {"{\"a\":1}\n{\"a\":2}\n{\"a\"", 8, "{\"a\":2}\n"},
      {"{\"a\":1}\n{\"a\"", 8, ""},
      {"no line ends", 0, ""},
      {"", 0, ""},
      // The last line end lies a whole block before the file's end.
      {"a\n" + longLine + std::string(5000, 'y'), 0, "a\n" + longLine},
   };
   for (const Case& c : cases) {
      TemporaryFile file(c.contents);
      std::string name = file.name();
      alignas(ExternalFormatFileSource) char memory[sizeof(ExternalFormatFileSource)];
      auto& source = *reinterpret_cast<ExternalFormatFileSource*>(memory);
      // The true argument selects the reading that stops at the last line end.
      ExternalFormatFileSource::create(source, name.c_str(), true, c.offset);
      auto reader = source.createReader(resources);
      ASSERT_TRUE(reader);
      EXPECT_EQ(readAll(*reader), c.read) << c.contents.substr(0, 40);
      // The size is the position of the cut, counted from the start of the file. In the third case
      // it is 8 + 8 = 16, although the file has 20 bytes.
      EXPECT_EQ(reader->getSize(), c.offset + c.read.size()) << c.contents.substr(0, 40);
      ExternalFormatFileSource::destroy(source);
   }
}

TEST_F(ExternalFormatSourceTest, OffsetBeyondTheFileGivesAnEmptyReader) {
   TemporaryFile file("abc");
   std::string name = file.name();
   // An offset past the end is no error, neither here nor in createReader; the first read just
   // returns 0.
   ExternalFormatFileSource source(name.c_str(), true, 100);
   auto reader = source.createReader(resources);
   char buffer[4];
   EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0u);
}

TEST_F(ExternalFormatSourceTest, LoadPathIsPutInFrontWithoutASeparator) {
   TemporaryDirectory folder;
   TemporaryFile inside("inside", folder.path / "a.csv");
   // The folder's own path with "a.csv" appended as text, which names a file next to the folder,
   // not in it.
   TemporaryFile beside("beside", folder.path.string() + "a.csv");
   struct Case {
      std::string prefix;
      const char* expected;
   };
   // The same source name opens either file, depending only on whether the prefix ends in a slash.
   for (const Case& c : {Case{folder.path.string() + "/", "inside"}, Case{folder.path.string(), "beside"}}) {
      ScopedSetting<std::string> prefix(loadPath, c.prefix);
      ExternalFormatFileSource source("a.csv", false, 0);
      // The source keeps the name it was given; load_path matters only for opening the file.
      EXPECT_STREQ(source.getName(), "a.csv");
      auto reader = source.createReader(resources);
      EXPECT_EQ(readAll(*reader), c.expected) << c.prefix;
   }
}

TEST_F(ExternalFormatSourceTest, WithLoadPathOnlyFilesWithinItOpen) {
   TemporaryDirectory outside;
   TemporaryDirectory folder;
   TemporaryFile secret("secret", outside.path / "secret.csv");
   TemporaryFile data("data", folder.path / "data.csv");
   boost::filesystem::create_directory(folder.path / "sub");
   // Two kinds of link: "away" is a folder link that leads out of load_path, "link.csv" a file
   // link whose target lies within it.
   boost::filesystem::create_symlink(outside.path, folder.path / "away");
   boost::filesystem::create_symlink(folder.path / "data.csv", folder.path / "sub" / "link.csv");
   // The slash is needed because the prefix is joined to the name without a separator.
   ScopedSetting<std::string> prefix(loadPath, folder.path.string() + "/");
   // The state of the refusal; empty for a read error of the file's own.
   struct Case {
      // Three outcomes: no value means the file opens and holds "data", an empty string means a
      // read error, and other text is the expected error state.
      std::string name;
      std::optional<std::string> refusal;
   };
   // Names are judged by where they lead, not by their spelling: "sub/../data.csv" ends within the
   // folder and opens, while the name starting with "../" ends in the other folder. That case
   // relies on both temporary directories having the same parent.
   const Case cases[] = {
      {"data.csv", std::nullopt},
      {"sub/../data.csv", std::nullopt},
      {"../" + outside.path.filename().string() + "/secret.csv", "42501"},
      // An absolute name is put under load_path too, where there is no such file.
      {outside.path.string() + "/secret.csv", ""},
      // A folder link out of load_path is followed and refused; a link as the last part is not opened.
      {"away/secret.csv", "42501"},
      {"sub/link.csv", ""},
   };
   for (const Case& c : cases) {
      ExternalFormatFileSource source(c.name.c_str(), false, 0);
      try {
         auto reader = source.createReader(resources);
         EXPECT_FALSE(c.refusal) << c.name;
         EXPECT_EQ(readAll(*reader), "data") << c.name;
      } catch (const RuntimeException& error) {
         // Must stop the test here if no refusal was expected, since the next lines dereference
         // the optional.
         ASSERT_TRUE(c.refusal) << c.name << ": " << error.message.original();
         // Only the start of the message is compared, because the full path follows it.
         if (c.refusal->empty())
            EXPECT_EQ(std::string(error.message.original()).rfind("Norda was unable to read from", 0), 0u) << c.name << ": " << error.message.original();
         else
            EXPECT_EQ(toString(error.state), *c.refusal) << c.name;
      }
   }
}

TEST_F(ExternalFormatSourceTest, AMissingFileNamesTheFullPathInTheError) {
   ScopedSetting<std::string> prefix(loadPath, "/nonexistent-folder/");
   // Creating the source does not touch the file, so the error comes only from createReader. Its
   // message shows both slashes, as the prefix and the name are joined unchanged.
   ExternalFormatFileSource source("/b.bin", false, 0);
   EXPECT_STREQ(source.getName(), "/b.bin");
   test::expectRuntimeError([&] { source.createReader(resources); }, "58P01",
                            "Norda was unable to read from /nonexistent-folder//b.bin.");
}

TEST_F(ExternalFormatSourceTest, StdinSourceHandsItsReaderOutOnce) {
   MemoryInputInfo info("client bytes");
   alignas(ExternalFormatStdinSource) char memory[sizeof(ExternalFormatStdinSource)];
   auto& source = *reinterpret_cast<ExternalFormatStdinSource*>(memory);
   // The client's reader is requested here, not in createReader: the column count 3 has already
   // reached the input info on the next line.
   ExternalFormatStdinSource::create(source, 3, info, false);
   EXPECT_EQ(info.columnCount, 3u);
   EXPECT_EQ(source.getKind(), ExternalFormatSource::Kind::Stdin);
   EXPECT_STREQ(source.getName(), "stdin");
   auto reader = source.createReader(resources);
   ASSERT_TRUE(reader);
   EXPECT_EQ(readAll(*reader), "client bytes");
   // The client's stream can be read only once, so a second call returns null instead of a new
   // reader as a file source would.
   EXPECT_FALSE(source.createReader(resources));
   ExternalFormatStdinSource::destroy(source);
}

TEST_F(ExternalFormatSourceTest, StdinWithoutAClientConnectionIsRefused) {
   ExecutionInputInfo info;
   alignas(ExternalFormatStdinSource) char memory[sizeof(ExternalFormatStdinSource)];
   auto& source = *reinterpret_cast<ExternalFormatStdinSource*>(memory);
   // The refusal comes from create itself, so no source exists afterwards and there is none to
   // destroy.
   test::expectRuntimeError([&] { ExternalFormatStdinSource::create(source, 1, info, false); }, "0A000",
                            "COPY FROM STDIN needs a client connection to read from");
}

// The files of the folder, by name.
std::vector<boost::filesystem::path> filesIn(const boost::filesystem::path& folder) {
   // The default-constructed iterator marks the end of the listing.
   std::vector<boost::filesystem::path> files(boost::filesystem::directory_iterator(folder), boost::filesystem::directory_iterator{});
   return files;
}

std::string contentOf(const boost::filesystem::path& path) {
   // Binary mode keeps the bytes as they are on every platform, so they compare equal to the
   // input.
   std::ifstream in(path.string(), std::ios::binary);
   std::ostringstream content;
   content << in.rdbuf();
   return content.str();
}

TEST_F(ExternalFormatSourceTest, DumpedReadersCopyWhatTheyReadAndSkipIntoTheLogDirectory) {
   TemporaryDirectory logs;
   ScopedSetting<boost::filesystem::path> directory(logging::logFilePath, logs.path);
   // Despite the setting's name, readers of a file source are dumped as well, and their dump files
   // also start with "stdin_".
   ScopedSetting<bool> dump(dumpStdinData, true);
   TemporaryFile file("0123456789");
   std::string name = file.name();
   ExternalFormatFileSource source(name.c_str(), false, 0);
   {
      // The block destroys the reader before the dump is looked at, so that everything it wrote is
      // in the file.
      auto reader = source.createReader(resources);
      char buffer[3];
      ASSERT_EQ(reader->read(buffer, 3), 3u);
      // Skipped bytes belong in the dump too: 3 read, 4 skipped and 3 more read give all ten
      // digits.
      EXPECT_EQ(reader->skip(4), 4u);
      EXPECT_EQ(reader->getSize(), 10u);
      // The plain reader of a file can rewind, but with dumping on it cannot.
      EXPECT_FALSE(reader->canRewind());
      EXPECT_EQ(readAll(*reader), "789");
   }
   std::vector<boost::filesystem::path> dumps = filesIn(logs.path);
   ASSERT_EQ(dumps.size(), 1u);
   std::string dumpName = dumps[0].filename().string();
   // The prefix "stdin_" has 6 characters and the ending ".data" 5; the 36 between them are
   // checked only for their number.
   EXPECT_EQ(dumpName.size(), 6u + 36u + 5u);
   EXPECT_EQ(dumpName.substr(0, 6), "stdin_");
   EXPECT_EQ(dumpName.substr(dumpName.size() - 5), ".data");
   EXPECT_EQ(contentOf(dumps[0]), "0123456789");
   // The transaction records the full path with links resolved, so the expected path needs
   // canonical as well, in case the temporary directory is reached through a link.
   EXPECT_EQ(environment.transaction.externalDumpFiles, std::vector<std::string>{(boost::filesystem::canonical(logs.path) / dumpName).string()});
}

TEST_F(ExternalFormatSourceTest, TheEndOfADumpedSourceMakesNoDumpFile) {
   TemporaryDirectory logs;
   ScopedSetting<boost::filesystem::path> directory(logging::logFilePath, logs.path);
   ScopedSetting<bool> dump(dumpStdinData, true);
   MemoryInputInfo info("client bytes");
   ExternalFormatStdinSource source(info.createStdinReader(1, false));
   // The reader is a temporary that is gone at the end of this statement, which ends its dump
   // before the folder is listed.
   EXPECT_EQ(readAll(*source.createReader(resources)), "client bytes");
   // The null result must stay null with dumping on; wrapping it would make a second dump file and
   // a second entry in the transaction.
   EXPECT_FALSE(source.createReader(resources));
   std::vector<boost::filesystem::path> dumps = filesIn(logs.path);
   ASSERT_EQ(dumps.size(), 1u);
   EXPECT_EQ(contentOf(dumps[0]), "client bytes");
   EXPECT_EQ(environment.transaction.externalDumpFiles.size(), 1u);
}

TEST(ExternalSourceReader, DefaultSkipReadsPiecesUntilTheCountOrTheEnd) {
   std::string bytes(2500, 'x');
   // Marks the first byte behind the skip, so that skipping one too few or one too many shows in
   // the next read.
   bytes[2100] = 'y';
   MemoryReader reader(bytes);
   EXPECT_EQ(reader.skip(2100), 2100u);
   // The count of 3 shows that the skip is made of several smaller reads, not one of 2100 bytes.
   EXPECT_EQ(reader.reads, 3);
   char next;
   ASSERT_EQ(reader.read(&next, 1), 1u);
   EXPECT_EQ(next, 'y');
   // After 2100 skipped bytes and one read byte, 2500 - 2101 = 399 are left; the skip returns what
   // it really passed over, not the 1000 asked for.
   EXPECT_EQ(reader.skip(1000), 399u);
   EXPECT_FALSE(reader.canRewind());
}

}
}
