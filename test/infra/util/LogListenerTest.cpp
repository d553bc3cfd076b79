// Tests of the log listeners on real files in a temporary directory: naming, rotation, backup, pruning, failures.
#include "infra/util/LogListener.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogFormat.hpp"
#include "LogTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <set>

using namespace norda;
using namespace norda::logging;
namespace fs = boost::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk, so sizes and offsets can be compared with the
// returned length. A file that cannot be opened reads as an empty string, not as an error.
std::string contents(const fs::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed before the function returns and a
// listener opened next sees the complete file. Existing content is replaced.
void createFile(const fs::path& path, const std::string& text) { std::ofstream(path.string(), std::ios::binary) << text; }

// Whether the text matches the pattern, in which '#' stands for any digit.
bool matchesDigits(std::string_view text, std::string_view pattern) {
   // Equal lengths make this a match of the whole text and keep pattern[i] in range in the loop
   // below.
   if (text.size() != pattern.size()) return false;
   for (size_t i = 0; i < text.size(); ++i) {
      // std::isdigit is undefined for negative values, which a plain char may hold, hence the
      // cast.
      bool ok = pattern[i] == '#' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == pattern[i];
      if (!ok) return false;
   }
   return true;
}

// capture_YYYY_MM_DD_HH_MM_SS.log, optionally with a counter before the extension.
bool isTimeStampedName(const std::string& name) {
   constexpr std::string_view pattern = "capture_####_##_##_##_##_##";
   // The pattern has 27 characters, so the shortest acceptable name has 31. Checking this first
   // keeps the subtractions and substr() calls below in range.
   if (name.size() < pattern.size() + 4 || name.substr(name.size() - 4) != ".log") return false;
   if (!matchesDigits(std::string_view(name).substr(0, pattern.size()), pattern)) return false;
   // Takes what stands between the time stamp and the extension. For
   // capture_2021_03_04_05_00_00_2.log, 33 characters long, that is 33 - 4 - 27 = 2 characters:
   // "_2".
   std::string_view counter = std::string_view(name).substr(pattern.size(), name.size() - 4 - pattern.size());
   if (counter.empty()) return true;
   // A lone underscore is refused: a counter needs at least one digit after it.
   if (counter.size() < 2 || counter[0] != '_') return false;
   for (char c : counter.substr(1))
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
   return true;
}

// The mask drops the file type from st_mode, so a regular file with mode 0100640 gives 0640.
unsigned permissions(const fs::path& path) {
   struct stat status;
   EXPECT_EQ(::stat(path.c_str(), &status), 0);
   return status.st_mode & 0777;
}

// A file listener without a running logger, writing into its own temporary directory.
class FileListenerTest : public testing::Test {
   protected:
   // Builds the listener without opening it, so a test can prepare files and limits first. By
   // default there is no rotation interval and the files are named after "capture".
   std::unique_ptr<FileListener> makeListener(int64_t rotationInterval = 0, const char* name = "capture") {
      ListenerConfig config{ListenerConfig::Target::file, ListenerConfig::Format::json, {LevelFilter::allLevels}, name,
         rotationInterval};
      return std::make_unique<FileListener>(config, formatter);
   }
   // A default entry is enough here, because the tests pass the finished line text alongside it
   // and check that text alone.
   static LogEntry entry() { return LogEntry(); }

   // Must stay declared before path, whose initializer reads directory.path. Members are destroyed
   // in reverse order, so the setting goes before the directory does.
   test::TemporaryDirectory directory;
   test::ScopedSetting<fs::path> path{logFilePath, directory.path};
   JSONFormatter formatter;
};

TEST(LogFileNames, BaseTimeAndCounter) {
   // The stamp in a file name is local time, so the moment is built from local fields and the
   // expected names hold in whatever time zone the test runs.
   int64_t time = test::localSeconds(2021, 3, 4, 5, 0, 0);
   fs::path dir("/logs");
   // Time 0 leaves out the stamp and counter 0 leaves out the counter. The two are independent, as
   // the last case shows with a counter but no stamp.
   EXPECT_EQ(makeLogFileName(dir, "nordad", 0, 0), fs::path("/logs/nordad.log"));
   EXPECT_EQ(makeLogFileName(dir, "nordad", time, 0), fs::path("/logs/nordad_2021_03_04_05_00_00.log"));
   EXPECT_EQ(makeLogFileName(dir, "nordad", time, 2), fs::path("/logs/nordad_2021_03_04_05_00_00_2.log"));
   EXPECT_EQ(makeLogFileName(dir, "nordad", 0, 3), fs::path("/logs/nordad_3.log"));
}

TEST(LogFileNames, ShortIntervalsAreRaisedToFiveSeconds) {
   // 0 has to stay 0 instead of being raised like the other short values. 4 and 5 sit on either
   // side of the boundary, and from 5 upwards the value is unchanged.
   const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {1, 5}, {3, 5}, {4, 5}, {5, 5}, {90, 90}, {3600, 3600}};
   for (auto [configured, effective] : cases) EXPECT_EQ(effectiveRotationInterval(configured), effective) << configured;
}

// The first listener lives in its own block, so it is closed and destroyed before the second opens
// the same name. Were it still open, the second would move on to capture_1.log.
TEST_F(FileListenerTest, WithoutLimitsTheFileKeepsItsNameAndIsAppendedAcrossRuns) {
   {
      auto listener = makeListener();
      listener->open();
      listener->write(entry(), "first\n");
      listener->close();
   }
   auto listener = makeListener();
   listener->open();
   listener->write(entry(), "second\n");
   listener->flush();
   EXPECT_EQ(listener->getLogFiles(), std::vector<fs::path>{directory.path / "capture.log"});
   EXPECT_EQ(contents(directory.path / "capture.log"), "first\nsecond\n");
   auto position = listener->getPosition();
   EXPECT_EQ(position.path, (directory.path / "capture.log").string());
   // The offset counts what was in the file before this listener opened it: 6 bytes of "first\n"
   // plus 7 of "second\n" give 13.
   EXPECT_EQ(position.offset, 13u);
   listener->close();
   EXPECT_EQ(listener->getPosition().path, "");
}

// Covers both ways a file is obtained. An existing file with mode 0666 is tightened on opening,
// and a new one is created with 0640. The explicit chmod is needed because the mode createFile()
// leaves depends on the umask.
TEST_F(FileListenerTest, FilesAreReadableByOwnerAndGroupOnly) {
   createFile(directory.path / "capture.log", "old\n");
   ::chmod((directory.path / "capture.log").c_str(), 0666);
   auto listener = makeListener();
   listener->open();
   EXPECT_EQ(permissions(directory.path / "capture.log"), 0640u);
   auto fresh = makeListener(0, "fresh");
   fresh->open();
   EXPECT_EQ(permissions(directory.path / "fresh.log"), 0640u);
}

// Both listeners stay open at once and want the same name. The later one has to step aside to a
// counter, so that lines of two writers do not mix in one file.
TEST_F(FileListenerTest, ASecondWriterGetsTheNextCounter) {
   auto first = makeListener();
   first->open();
   auto second = makeListener();
   second->open();
   EXPECT_EQ(second->getLogFiles(), std::vector<fs::path>{directory.path / "capture_1.log"});
   first->write(entry(), "a\n");
   second->write(entry(), "b\n");
   // Neither listener has been flushed or closed here, so a write has to reach the file by itself
   // for these checks to hold.
   EXPECT_EQ(contents(directory.path / "capture.log"), "a\n");
   EXPECT_EQ(contents(directory.path / "capture_1.log"), "b\n");
}

// A line has 100 bytes, so ten fill a file to exactly 1000, which is still allowed, and the
// eleventh asks for a new one. The 25 lines are spread as 10, 10 and 5 over three files.
TEST_F(FileListenerTest, SizeLimitRotatesBeforeALineWouldExceedIt) {
   test::ScopedSetting<unsigned long long> limit(logFileSizeLimit, 1000);
   auto listener = makeListener();
   listener->open();
   std::string line(99, 'x');
   line += '\n';
   for (int i = 0; i < 25; ++i) listener->write(entry(), line);
   auto files = listener->getLogFiles();
   ASSERT_EQ(files.size(), 3u);
   // The three files are likely opened within the same second, where the stamp alone would give
   // equal names. The set shows that the counter keeps them apart.
   std::set<fs::path> distinct(files.begin(), files.end());
   EXPECT_EQ(distinct.size(), files.size());
   uint64_t total = 0;
   for (auto& file : files) {
      EXPECT_TRUE(isTimeStampedName(file.filename().string())) << file;
      auto size = fs::file_size(file);
      EXPECT_LE(size, 1000u);
      total += size;
   }
   // 25 lines of 100 bytes: nothing is lost or written twice at a rotation.
   EXPECT_EQ(total, 2500u);
}

// 6 bytes are in the file when a line of 3000 arrives, so the listener rotates once. The line
// exceeds the limit of 1000 even in an empty file, yet it is neither split nor a cause for further
// rotation.
TEST_F(FileListenerTest, ALineLongerThanTheLimitGoesWholeIntoANewFile) {
   test::ScopedSetting<unsigned long long> limit(logFileSizeLimit, 1000);
   auto listener = makeListener();
   listener->open();
   listener->write(entry(), "short\n");
   std::string longLine(2999, 'y');
   longLine += '\n';
   listener->write(entry(), longLine);
   auto files = listener->getLogFiles();
   ASSERT_EQ(files.size(), 2u);
   EXPECT_EQ(contents(files[0]), "short\n");
   EXPECT_EQ(contents(files[1]), longLine);
}

// The existing 2000 bytes exceed the backup limit of 1000, so opening moves them to
// capture_bk.log, replacing the older backup there, and capture.log starts empty under its usual
// name. The backup gets mode 0640 too.
TEST_F(FileListenerTest, OversizedExistingFileIsBackedUpAndEmptied) {
   test::ScopedSetting<unsigned long long> backup(logFileBackupSizeLimit, 1000);
   createFile(directory.path / "capture_bk.log", "older backup\n");
   std::string old(2000, 'o');
   createFile(directory.path / "capture.log", old);
   auto listener = makeListener();
   listener->open();
   listener->write(entry(), "new\n");
   EXPECT_EQ(contents(directory.path / "capture_bk.log"), old);
   EXPECT_EQ(contents(directory.path / "capture.log"), "new\n");
   EXPECT_EQ(permissions(directory.path / "capture_bk.log"), 0640u);
}

// The counterpart below the limit: 5 bytes against 1000, so the file is appended to and no backup
// appears.
TEST_F(FileListenerTest, SmallExistingFileIsKept) {
   test::ScopedSetting<unsigned long long> backup(logFileBackupSizeLimit, 1000);
   createFile(directory.path / "capture.log", "kept\n");
   auto listener = makeListener();
   listener->open();
   listener->write(entry(), "new\n");
   EXPECT_EQ(contents(directory.path / "capture.log"), "kept\nnew\n");
   EXPECT_FALSE(fs::exists(directory.path / "capture_bk.log"));
}

// The files are created out of order, so the expected result has to come from sorting the names.
// Three do not take part: capture.log lacks the underscore of the prefix, other_2021.log the whole
// prefix, and the .txt file the suffix.
TEST_F(FileListenerTest, LogsToPruneAreTheOldestBeyondTheCount) {
   for (const char* name : {"capture_2021_01_03_00_00_00.log", "capture_2021_01_01_00_00_00.log", "capture.log",
           "capture_bk.log", "capture_2021_01_02_00_00_00.log", "capture_2021_01_04_00_00_00.log", "other_2021.log",
           "capture_2021_01_05_00_00_00.txt"})
      createFile(directory.path / name, "x");
   // Five names match, the four dated ones and capture_bk.log. Keeping 3 leaves 5 - 3 = 2 to
   // prune. The backup sorts last, since 'b' comes after the digits, and so counts among the kept.
   auto prune = getLogsToPrune(directory.path, "capture_", ".log", 3);
   std::vector<std::string> names;
   for (auto& entry : prune) names.push_back(entry.path().filename().string());
   EXPECT_EQ(names, (std::vector<std::string>{"capture_2021_01_01_00_00_00.log", "capture_2021_01_02_00_00_00.log"}));
   // With as many matches as may be kept there is nothing to prune, and a missing directory gives
   // an empty list instead of an exception.
   EXPECT_TRUE(getLogsToPrune(directory.path, "capture_", ".log", 5).empty());
   EXPECT_TRUE(getLogsToPrune(directory.path / "missing", "capture_", ".log", 1).empty());
}

// A line has 61 bytes, and two would make 122 against a limit of 100, so the second and third
// write each rotate and three files are opened. The count of 1 is used up by capture_bk.log, and
// the current file survives although it is beyond the count.
TEST_F(FileListenerTest, PruningKeepsTheCountAndNeverTheCurrentFile) {
   test::ScopedSetting<unsigned long long> limit(logFileSizeLimit, 100);
   test::ScopedSetting<unsigned long long> maxCount(logFileMaxCount, 1);
   createFile(directory.path / "capture_2020_01_01_00_00_00.log", "x");
   // Sorts after every time-stamped name, so the count alone would pick the current file.
   createFile(directory.path / "capture_bk.log", "x");
   auto listener = makeListener();
   listener->open();
   std::string line(60, 'z');
   line += '\n';
   for (int i = 0; i < 3; ++i) listener->write(entry(), line);
   auto files = listener->getLogFiles();
   // The list still names three files after pruning has deleted two of them from disk, so an entry
   // in it does not prove that the file exists.
   ASSERT_EQ(files.size(), 3u);
   std::set<fs::path> remaining;
   for (auto& entry : fs::directory_iterator(directory.path)) remaining.insert(entry.path());
   EXPECT_EQ(remaining, (std::set<fs::path>{files.back(), directory.path / "capture_bk.log"}));
   EXPECT_EQ(contents(files.back()), line);
}

TEST_F(FileListenerTest, HourlyFilesAreNamedForTheStartOfTheLocalHour) {
   auto listener = makeListener(3600);
   listener->open();
   auto name = listener->getLogFiles().at(0).filename().string();
   // Minutes and seconds are literal zeros in the pattern: a file opened at 14:37:20 is named for
   // 14_00_00.
   EXPECT_TRUE(matchesDigits(name, "capture_####_##_##_##_00_00.log")) << name;
}

TEST_F(FileListenerTest, OtherIntervalsAreNamedForTheMomentOfOpening) {
   // The listener reads the precise wall clock; time() may lag it by a tick at a second's turn.
   auto wallSeconds = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   };
   // The opening happens somewhere between the two clock readings, so a name made from any second
   // in that closed range is accepted. This keeps the test stable when a second turns in between.
   int64_t before = wallSeconds();
   auto listener = makeListener(90);
   listener->open();
   int64_t after = wallSeconds();
   auto file = listener->getLogFiles().at(0);
   bool matches = false;
   for (int64_t t = before; t <= after; ++t) matches |= file == makeLogFileName(directory.path, "capture", t, 0);
   EXPECT_TRUE(matches) << file;
}

// A failed first open is reported three ways: a message on standard error, an exception, and the
// error state, which can still be queried after the throw.
TEST_F(FileListenerTest, MissingDirectoryFailsTheOpen) {
   test::ScopedSetting<fs::path> missing(logFilePath, directory.path / "missing");
   auto listener = makeListener();
   testing::internal::CaptureStderr();
   try {
      listener->open();
      FAIL() << "no exception";
   } catch (const LogException& e) {
      EXPECT_STREQ(e.what(), "FileListener in error state after initial rotate()");
   }
   // Searching backwards from position 0 can match only at the start, so this checks the prefix
   // and leaves the path and reason open.
   EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Unable to open log file: ", 0), 0u);
   EXPECT_TRUE(listener->inErrorState());
   EXPECT_TRUE(listener->getLogFiles().empty());
}

TEST_F(FileListenerTest, FailedRotationKeepsThePreviousFileAndSetsTheErrorState) {
   test::TemporaryDirectory removable;
   test::ScopedSetting<fs::path> logs(logFilePath, removable.path);
   test::ScopedSetting<unsigned long long> limit(logFileSizeLimit, 10);
   auto listener = makeListener();
   listener->open();
   // Removing the directory does not disturb the file already open, which stays writable through
   // its descriptor, but no new file can be created there. That makes the next rotation fail.
   fs::remove_all(removable.path);
   testing::internal::CaptureStderr();
   listener->write(entry(), "too long for the limit\n");
   EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open log file: "), std::string::npos);
   EXPECT_TRUE(listener->inErrorState());
   EXPECT_EQ(listener->getLogFiles().size(), 1u);
   // The 23 bytes exceed the limit of 10 and ask for a rotation. When it fails, the line still
   // goes into the old file, and write() does not throw, unlike open() in the same situation.
   EXPECT_EQ(listener->getPosition().offset, 23u);
}

// Lines handed over together end up exactly where the same lines written one by one would.
TEST_F(FileListenerTest, LinesWrittenTogetherRotateAsLinesWrittenOneByOne) {
   test::ScopedSetting<unsigned long long> limit(logFileSizeLimit, 1000);
   auto listener = makeListener();
   listener->open();
   std::vector<std::string> texts;
   // 2 digits, 97 fillers and the newline make 100 bytes. The numbers 10 to 34 make the lines
   // distinct, so a swapped or repeated line shows in the joined text.
   for (int i = 0; i < 25; ++i) texts.push_back(std::to_string(10 + i) + std::string(97, 'x') + "\n");
   LogEntry record = entry();
   // Entries and lines are matched by position and need equal length. The same record can stand
   // for every line, since just the texts are checked.
   std::vector<const LogEntry*> entries(texts.size(), &record);
   std::vector<const std::string*> lines;
   for (auto& text : texts) lines.push_back(&text);
   listener->writeLines(entries, lines);
   auto files = listener->getLogFiles();
   ASSERT_EQ(files.size(), 3u);
   std::string joined;
   for (auto& file : files) {
      std::string text = contents(file);
      EXPECT_LE(text.size(), 1000u);
      // A remainder would mean that a line was split between two files.
      EXPECT_EQ(text.size() % 100, 0u) << file;
      joined += text;
   }
   std::string expected;
   for (auto& text : texts) expected += text;
   EXPECT_EQ(joined, expected);
   EXPECT_EQ(listener->getPosition().offset, contents(files.back()).size());
}

TEST_F(FileListenerTest, LinesWrittenTogetherStopAtAFailedRotation) {
   test::TemporaryDirectory removable;
   test::ScopedSetting<fs::path> logs(logFilePath, removable.path);
   test::ScopedSetting<unsigned long long> limit(logFileSizeLimit, 10);
   auto listener = makeListener();
   listener->open();
   fs::remove_all(removable.path);
   std::string first = "short\n", second = "too long for the limit\n", third = "after\n";
   LogEntry record = entry();
   testing::internal::CaptureStderr();
   // The first line, 6 bytes, fits the limit of 10. The second would make 29 and asks for the
   // rotation that fails, which ends the batch before the third.
   listener->writeLines({&record, &record, &record}, {&first, &second, &third});
   EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open log file: "), std::string::npos);
   EXPECT_TRUE(listener->inErrorState());
   EXPECT_EQ(listener->getLogFiles().size(), 1u);
   // The line that asked for the rotation still goes into the previous file; the next is not written.
   EXPECT_EQ(listener->getPosition().offset, first.size() + second.size());
}

// Runs through the complete logger rather than a bare listener. Ten records with 100 characters of
// text each exceed 1000 bytes, so a limit of 600 forces at least one rotation.
TEST(LogListenerRecords, RotationAndCloseAreRecordedInTheFilesThemselves) {
   test::ScopedSetting<unsigned long long> limit(logFileSizeLimit, 600);
   test::LogCapture capture;
   for (int i = 0; i < 10; ++i) {
      Log log(Level::info, "filler");
      log.writer().objectEntry("text");
      log.writer().stringValue(std::string(100, 'f'));
   }
   // The records must have reached the files before these are read back, so a timeout here ends
   // the test.
   ASSERT_TRUE(flushLogger(std::chrono::milliseconds(10000)));
   auto files = getLogFiles();
   ASSERT_GE(files.size(), 2u);
   auto first = test::readLines(files[0]);
   EXPECT_EQ(test::parseLine(first.at(0))->findChild("k").readString(), "log-open");
   auto second = test::readLines(files[1]);
   // The rotation record opens the new file and names both paths, which lets a reader of that file
   // find the one before it.
   auto rotate = test::parseLine(second.at(0));
   EXPECT_EQ(rotate->findChild("k").readString(), "log-rotate");
   EXPECT_EQ(rotate->findChild("v").findChild("old-path").readString(), files[0]);
   EXPECT_EQ(rotate->findChild("v").findChild("new-path").readString(), files[1]);
   for (auto& file : files)
      for (auto& line : test::readLines(file)) test::parseLine(line);
}

TEST(StdStreamListener, WritesTheLineToItsStream) {
   ListenerConfig config{ListenerConfig::Target::cout, ListenerConfig::Format::string, {LevelFilter::allLevels}, "", 0};
   StdStreamListener listener(config);
   testing::internal::CaptureStdout();
   listener.write(LogEntry(), "to standard output\n");
   EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output\n");
}

// The new configuration differs in target and name too, but a listener stays bound to the stream
// and name it was built with. Format and filter are what configure() takes over.
TEST(Listener, ConfigureChangesFormatAndFilterOnly) {
   ListenerConfig config{ListenerConfig::Target::cerr, ListenerConfig::Format::json, {LevelFilter::allLevels}, "", 0};
   StdStreamListener listener(config);
   ListenerConfig changed{ListenerConfig::Target::cout, ListenerConfig::Format::string, {1u << 3}, "other", 7};
   StringFormatter formatter("s");
   listener.configure(changed, formatter);
   EXPECT_EQ(listener.getConfig().target, ListenerConfig::Target::cerr);
   EXPECT_EQ(listener.getConfig().format, ListenerConfig::Format::string);
   EXPECT_EQ(listener.getConfig().filter.bits, 1u << 3);
   EXPECT_EQ(listener.getConfig().name, "");
}

}
