// Tests of files, temporary files, mapped regions and mount identifiers on real files.
#include "infra/osdep/File.hpp"
#include "infra/osdep/MappedRegion.hpp"
#include "infra/osdep/Memory.hpp"
#include "infra/osdep/MountId.hpp"
#include "infra/osdep/TextConversion.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace norda {
namespace {

namespace fs = boost::filesystem;

// Exercises files, temporary files, mapped regions and mount identifiers against real files in a
// directory made for each test. Most tests follow one pattern: prepare a file with plain streams,
// act through the wrapper, then look at the result through sizes, contents or the directory.
// Failures go through a shared helper that checks the start of the message and hands back the
// exception for a look at its code. The mapping tests derive from the same fixture and add an open
// file with a known pattern. The directory is removed at the end, with errors ignored.
class FileTest : public ::testing::Test {
   protected:
   FileTest() : directory(fs::temp_directory_path() / fs::unique_path("norda-file-%%%%-%%%%-%%%%")) {
      fs::create_directories(directory);
   }
   ~FileTest() override {
      boost::system::error_code ignored;
      fs::remove_all(directory, ignored);
   }

   fs::path writeFile(const std::string& name, const std::string& content) {
      fs::path path = directory / name;
      // The stream is a temporary that closes at the end of the statement, so the content is in
      // the file before the path is returned.
      std::ofstream(path.string(), std::ios::binary) << content;
      return path;
   }

   // The length must not reach beyond the file's end, since `pread()` throws when it cannot fill
   // the whole buffer.
   static std::string readAll(File& file, uint64_t length, uint64_t offset = 0) {
      std::string content(length, '\0');
      file.pread(content.data(), length, offset);
      return content;
   }

   // The error's text must begin with the call.
   template <typename Operation>
   static std::system_error expectSystemError(Operation&& operation, const std::string& call) {
      // Other exception types pass through and fail the test by themselves. Without any exception
      // the failure is recorded and an error with code 0 is returned, so that the caller can go
      // on.
      try {
         operation();
      } catch (const std::system_error& e) {
         // An empty `call` matches any message; callers use this when the text does not matter.
         EXPECT_EQ(std::string(e.what()).substr(0, call.size()), call);
         return e;
      }
      ADD_FAILURE() << "no error, expected " << call;
      return std::system_error(std::error_code());
   }

   fs::path directory;
};

TEST_F(FileTest, OpeningAnEmptyPathIsRefusedAndLeavesTheFileClosed) {
   File file;
   // Opened first on purpose: the refused open below must also give up the file held before, not
   // just fail.
   file.create(directory / "a", false, AccessMode::ReadWrite);
   auto e = expectSystemError([&] { file.open(fs::path(), false); }, "File::onOpen(\"\")");
   EXPECT_EQ(e.code(), std::errc::invalid_argument);
   EXPECT_FALSE(file.isOpen());
   EXPECT_TRUE(file.getPath().empty());
}

TEST_F(FileTest, OpeningAMissingFileNamesTheCallAndThePath) {
   File file;
   // The quotation marks in the name make sure that the message holds the path in its quoted form,
   // not the raw text.
   fs::path missing = directory / "missing \"file\"";
   auto e = expectSystemError([&] { file.open(missing, false); }, "open(" + toQuotedString(missing) + ")");
   EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
   EXPECT_FALSE(file.isOpen());
}

TEST_F(FileTest, SharingRulesAmongOpens) {
   fs::path path = writeFile("shared", "data");
   struct Case {
      const char* name;
      bool firstReadWrite;
      uint32_t firstShare;
      bool secondReadWrite;
      uint32_t secondShare;
      bool secondOpens;
   };
   // An open fits beside another if each side shares what the other does. A writer sharing reads
   // and a reader sharing reads and writes go together, in either order. Two writers that share
   // just reads do not, as neither admits the other's writing. `None` admits nobody, whichever
   // side comes first.
   const Case cases[] = {
      {"ExclusiveBlocksReaders", true, ShareMode::None, false, ShareMode::Read, false},
      {"ReadersBlockExclusive", false, ShareMode::Read, true, ShareMode::None, false},
      {"ReadersShare", false, ShareMode::Read, false, ShareMode::Read, true},
      {"SharedWritersShare", true, ShareMode::Read | ShareMode::Write, true, ShareMode::Read | ShareMode::Write, true},
      {"WritersSharingOnlyReadsExcludeEachOther", true, ShareMode::Read, true, ShareMode::Read, false},
      {"ReadersBlockWritersSharingOnlyReads", false, ShareMode::Read, true, ShareMode::Read, false},
      {"ReadersSharingWritesReadBesideAWriter", true, ShareMode::Read, false, ShareMode::Read | ShareMode::Write, true},
      {"ReadersSharingWritesLeaveWritersIn", false, ShareMode::Read | ShareMode::Write, true, ShareMode::Read, true},
   };
   for (const Case& c : cases) {
      // Fresh objects for each case: their destructors release the file, so that one case's
      // sharing mode cannot block the next one.
      File first, second;
      first.open(path, c.firstReadWrite, c.firstShare);
      if (c.secondOpens) {
         EXPECT_NO_THROW(second.open(path, c.secondReadWrite, c.secondShare)) << c.name;
      } else {
         auto e = expectSystemError([&] { second.open(path, c.secondReadWrite, c.secondShare); }, "open(");
         // The conflict is reported at once and does not wait for the first file to close; waiting
         // would hang here, as the same thread holds both.
         EXPECT_EQ(e.code(), std::make_error_code(std::errc::operation_would_block)) << c.name;
         EXPECT_FALSE(second.isOpen()) << c.name;
      }
   }
}

TEST_F(FileTest, CreateRefusesOrEmptiesAnExistingFile) {
   fs::path path = writeFile("existing", "old content");
   File file;
   auto e = expectSystemError([&] { file.create(path, true, AccessMode::ReadWrite); }, "open(");
   EXPECT_EQ(e.code(), std::errc::file_exists);
   // The refused attempt must leave the 11 bytes of "old content" alone; the second call, without
   // the demand for a new file, empties them.
   EXPECT_EQ(fs::file_size(path), 11u);
   file.create(path, false, AccessMode::ReadWrite);
   EXPECT_EQ(file.getSize(), 0u);
   EXPECT_EQ(file.getPath(), path);
}

TEST_F(FileTest, OpenAlwaysKeepsContentAndCreatesMissingFiles) {
   fs::path path = writeFile("log", "first");
   File file;
   file.openAlways(path, AccessMode::WriteOnly, ShareMode::Read);
   EXPECT_EQ(file.getSize(), 5u);
   // The object still holds "log"; opening again replaces that file without a `close()` in
   // between.
   file.openAlways(directory / "new", AccessMode::ReadWrite, ShareMode::Read);
   EXPECT_TRUE(fs::exists(directory / "new"));
   EXPECT_EQ(file.getSize(), 0u);
}

TEST_F(FileTest, OpenAlwaysGivesTheRequestedPermissionsToNewFilesOnly) {
   auto modeOf = [](const fs::path& path) {
      struct stat info;
      EXPECT_EQ(::stat(path.c_str(), &info), 0);
      return info.st_mode & 0777;
   };
   // The mask can be read through `umask()` only by setting it, so it is set to 0 and put back at
   // once. Files made in between by another thread would get too wide permissions.
   mode_t mask = ::umask(0);
   ::umask(mask);
   fs::path existing = writeFile("existing", "kept");
   ::chmod(existing.c_str(), 0604);
   File file;
   file.openAlways(directory / "private", AccessMode::ReadWrite, ShareMode::Read, 0640);
   // The kernel takes the mask's bits away from the requested mode: with a mask of 077, 0640
   // becomes 0600.
   EXPECT_EQ(modeOf(directory / "private"), 0640u & ~mask);
   file.openAlways(existing, AccessMode::ReadWrite, ShareMode::Read, 0640);
   // The requested mode counts at creation alone; 0604 was chosen because it differs from 0640 and
   // so would show a change.
   EXPECT_EQ(modeOf(existing), 0604u);
   EXPECT_EQ(file.getSize(), 4u);
}

TEST_F(FileTest, SequentialAndPositionalTransfers) {
   File file;
   file.create(directory / "io", true, AccessMode::ReadWrite);
   file.write("hello world", 11);
   file.pwrite("W", 1, 6);
   EXPECT_EQ(file.getSize(), 11u);
   EXPECT_EQ(readAll(file, 11), "hello World");
   // Sets the position explicitly, so the test does not depend on where the writes before have
   // left it.
   file.seek(6);
   char buffer[16] = {};
   // Asks for 16 bytes and gets the 5 that remain: reaching the end is no error for `read()`. The
   // rest of the buffer stays zero and ends the string for the next check.
   EXPECT_EQ(file.read(buffer, sizeof(buffer)), 5u);
   EXPECT_STREQ(buffer, "World");
   file.seek(0);
   // Moves on from the current position: from 0 to 4, where "hello World" has its first 'o'.
   file.skip(4);
   EXPECT_EQ(file.read(buffer, 1), 1u);
   EXPECT_EQ(buffer[0], 'o');
}

TEST_F(FileTest, ReadsAtAndBeyondTheEnd) {
   File file;
   file.create(directory / "short", true, AccessMode::ReadWrite);
   file.write("abc", 3);
   char buffer[8];
   // `preadSome()` returns what there is: nothing at or beyond the end, and 2 bytes from offset 1
   // of "abc".
   EXPECT_EQ(file.preadSome(buffer, sizeof(buffer), 3), 0u);
   EXPECT_EQ(file.preadSome(buffer, sizeof(buffer), 100), 0u);
   EXPECT_EQ(file.preadSome(buffer, sizeof(buffer), 1), 2u);
   try {
      // `pread()` in contrast must deliver all 4 bytes; with 3 in the file it throws instead of
      // returning a part.
      file.pread(buffer, 4, 0);
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_code(std::errc::io_error));
   }
}

TEST_F(FileTest, AllocateGrowsButNeverShrinks) {
   File file;
   file.create(directory / "space", true, AccessMode::ReadWrite);
   file.write("abc", 3);
   // Growing must keep the bytes already written, as the read below checks.
   file.allocate(0, 1 << 20);
   EXPECT_EQ(file.getSize(), 1u << 20);
   EXPECT_EQ(readAll(file, 3), "abc");
   file.allocate(0, 100);
   EXPECT_EQ(file.getSize(), 1u << 20);
   // The size reached is offset plus length, so even a length of 0 grows the file up to the
   // offset, here 2 MiB.
   file.allocate(2 << 20, 0);
   EXPECT_EQ(file.getSize(), 2u << 20);
   file.truncate(10);
   EXPECT_EQ(file.getSize(), 10u);
   EXPECT_NO_THROW(file.flush());
}

TEST_F(FileTest, CopyToCopiesFromThePositionUpToTheEnd) {
   std::string content(3 << 20, '\0');
   // The pattern repeats after 256 bytes, and 100 is no multiple of that, so a copy that started
   // at the wrong position would not compare equal.
   for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
   fs::path source = writeFile("source", content);
   File from, to;
   from.open(source, false);
   to.create(directory / "target", true, AccessMode::ReadWrite);
   from.seek(100);
   EXPECT_EQ(from.copyTo(to, 2 << 20), 2u << 20);
   // The first call moved the position to 2 MiB + 100. Of the 10 MiB asked for, 1048476 bytes
   // remain, and the returned count is how the caller learns of the early end.
   EXPECT_EQ(from.copyTo(to, 10 << 20), (1u << 20) - 100);
   EXPECT_EQ(to.getSize(), content.size() - 100);
   EXPECT_EQ(readAll(to, to.getSize()), content.substr(100));
}

TEST_F(FileTest, CloseAndMove) {
   File file;
   // Closing a file that was never opened must do nothing.
   file.close();
   file.create(directory / "moved", true, AccessMode::ReadWrite);
   File other = std::move(file);
   EXPECT_FALSE(file.isOpen());
   EXPECT_TRUE(other.isOpen());
   EXPECT_EQ(other.getPath(), directory / "moved");
   File target;
   target.create(directory / "target", true, AccessMode::ReadWrite);
   // The target holds an open file of its own, which the assignment has to replace together with
   // its path.
   target = std::move(other);
   EXPECT_EQ(target.getPath(), directory / "moved");
   target.close();
   EXPECT_FALSE(target.isOpen());
   EXPECT_TRUE(target.getPath().empty());
   EXPECT_TRUE(target.getMountId().empty());
}

TEST_F(FileTest, TemporaryFilesHaveUniqueNamesAndNoDirectoryEntry) {
   File first, second;
   first.createTemporary("spool", directory);
   second.createTemporary("spool", directory);
   EXPECT_TRUE(first.isTemporary());
   EXPECT_NE(first.getPath(), second.getPath());
   // Names have the form "spool.PID.NUMBER.tmp": the process id keeps processes apart, the number
   // keeps files of one process apart.
   std::string prefix = "spool." + std::to_string(getpid()) + ".";
   std::string name = first.getPath().filename().string();
   EXPECT_EQ(name.substr(0, prefix.size()), prefix);
   EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
   // Nobody else can reach them, and they vanish with their descriptors.
   EXPECT_TRUE(fs::is_empty(directory));
   first.write("spooled", 7);
   EXPECT_EQ(readAll(first, 7), "spooled");
   first.close();
   EXPECT_FALSE(first.isTemporary());
}

TEST_F(FileTest, TemporaryFilesSkipTakenNames) {
   File probe;
   probe.createTemporary("skip", directory);
   std::string name = probe.getPath().filename().string();
   // Size minus 5 is the last character before ".tmp", so the search backwards finds the dot in
   // front of the number. For "skip.77.5.tmp" it starts at index 8 and finds the dot at 7; `stoul`
   // then reads "5" and stops at the next dot.
   uint32_t counter = static_cast<uint32_t>(std::stoul(name.substr(name.rfind('.', name.size() - 5) + 1)));
   std::string stem = "skip." + std::to_string(getpid()) + ".";
   // Takes the next two numbers, one by a file and one by a directory, so the creation must step
   // over both kinds and arrive at the third. This holds as long as nothing else in the process
   // makes a temporary file meanwhile.
   writeFile(stem + std::to_string(counter + 1) + ".tmp", "taken");
   fs::create_directory(directory / (stem + std::to_string(counter + 2) + ".tmp"));
   File file;
   file.createTemporary("skip", directory);
   EXPECT_EQ(file.getPath().filename().string(), stem + std::to_string(counter + 3) + ".tmp");
   // The 5 bytes of "taken" prove that the occupied name was skipped and not opened and emptied.
   EXPECT_EQ(fs::file_size(directory / (stem + std::to_string(counter + 1) + ".tmp")), 5u);
}

TEST_F(FileTest, TemporaryFileHandleRefusesEmptyPathsAndTakenNames) {
   auto e = expectSystemError([] { osdep::createTemporaryFileHandle(fs::path()); }, "");
   EXPECT_EQ(e.code(), std::errc::not_supported);
   fs::path taken = writeFile("taken", "x");
   e = expectSystemError([&] { osdep::createTemporaryFileHandle(taken); }, "open()");
   EXPECT_EQ(e.code(), std::make_error_code(std::errc::file_exists));
}

TEST_F(FileTest, TemporaryFilesDoNotFollowSymbolicLinks) {
   fs::path target = writeFile("victim", "keep");
   fs::create_symlink(target, directory / "link");
   // The link itself counts as a taken name. Following it would reach the target and could destroy
   // its content, hence the check of the size below.
   EXPECT_THROW(osdep::createTemporaryFileHandle(directory / "link"), std::system_error);
   EXPECT_EQ(fs::file_size(target), 4u);
}

TEST_F(FileTest, LastWriteTimeAndReadability) {
   fs::path path = writeFile("stamped", "x");
   EXPECT_EQ(osdep::getLastWriteTime(path.string()), static_cast<int64_t>(fs::last_write_time(path)));
   // Failure is told by 0 and not by an exception, so a caller cannot tell a missing file from one
   // stamped at the epoch.
   EXPECT_EQ(osdep::getLastWriteTime((directory / "missing").string()), 0);
   EXPECT_EQ(osdep::getLastWriteTime("\xFF"), 0);
   EXPECT_TRUE(osdep::isReadable(path.string()));
   EXPECT_FALSE(osdep::isReadable((directory / "missing").string()));
}

TEST_F(FileTest, UniqueHandleOwnsItsDescriptor) {
   osdep::UniqueHandle handle = osdep::createFile(directory / "handle", O_RDWR | O_CREAT, 0600, ShareMode::None);
   // Kept as a plain number to ask the kernel about it after the owner has closed it. Nothing may
   // open a descriptor in between, as the lowest free number is used again.
   int fd = handle.get();
   osdep::UniqueHandle moved = std::move(handle);
   EXPECT_FALSE(handle.valid());
   EXPECT_EQ(moved.get(), fd);
   moved.reset();
   EXPECT_FALSE(moved.valid());
   // Closed: the descriptor is no longer open in the process.
   EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// Adds a file of three blocks of 65536 bytes. That block size is a multiple of the common page
// sizes, which `mmap()` demands of offsets. As a member of the derived class the file closes
// before the base class removes the directory.
class MappedRegionTest : public FileTest {
   protected:
   MappedRegionTest() {
      std::string content(3 * 65536, '\0');
      for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
      file.open(writeFile("mapped", content), true);
   }

   File file;
};

TEST_F(MappedRegionTest, ViewsShowAndChangeTheFile) {
   // Length 0 stands for everything from the offset to the file's end.
   MappedRegion whole(file, true, 0, 0);
   ASSERT_EQ(whole.getLength(), 3u * 65536);
   auto* bytes = static_cast<char*>(whole.getView());
   EXPECT_EQ(std::string(bytes, 4), "abcd");
   bytes[0] = 'Z';
   whole.flush();
   // Reads through the descriptor, not the mapping, to prove that the change reached the file and
   // not a private copy.
   EXPECT_EQ(readAll(file, 1), "Z");

   MappedRegion part(file, false, 65536, 65536);
   EXPECT_EQ(part.getOffset(), 65536u);
   // 65536 % 26 is 16, so the second block starts with 'q'. A view wrongly made at offset 0 would
   // show 'Z'.
   EXPECT_EQ(static_cast<const char*>(part.getView())[0], static_cast<char>('a' + 65536 % 26));
}

TEST_F(MappedRegionTest, RangesBeyondTheFileAreRefused) {
   // Ends at four blocks where the file has three. The kernel alone would accept such a mapping
   // and raise SIGBUS at the first access beyond the file's last page, so the range must be
   // checked beforehand.
   auto e = expectSystemError([&] { MappedRegion(file, false, 2 * 65536, 2 * 65536); }, "mmap()");
   EXPECT_EQ(e.code(), std::errc::invalid_argument);
   expectSystemError([&] { MappedRegion(file, false, 4 * 65536, 0); }, "mmap()");
}

TEST_F(MappedRegionTest, HintedAddressIsUsedWhenFreeAndAvoidedWhenTaken) {
   // Find a free range by reserving and releasing it.
   void* free = mmap(nullptr, 65536, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   ASSERT_NE(free, MAP_FAILED);
   // The address is free from here on, and no other thread may map memory before the next line, or
   // the hint would miss.
   munmap(free, 65536);
   MappedRegion atHint(file, false, 0, 65536, free);
   EXPECT_EQ(atHint.getView(), free);
   // The first region still lives, so the same hint is now taken. The new mapping must go
   // elsewhere and must not replace the old one, whose view would otherwise change its owner
   // unnoticed.
   MappedRegion elsewhere(file, false, 0, 65536, free);
   EXPECT_NE(elsewhere.getView(), free);
   EXPECT_EQ(std::memcmp(elsewhere.getView(), atHint.getView(), 65536), 0);
}

TEST_F(MappedRegionTest, UnmapMoveAndExtension) {
   MappedRegion region(file, false, 0, 65536);
   // The refusal comes back as a value and is not thrown.
   EXPECT_EQ(region.tryExtendInPlace(2 * 65536), std::errc::not_supported);
   MappedRegion moved = std::move(region);
   // The emptied source must not unmap the view again when it is destroyed; it still knows its
   // file, though.
   EXPECT_EQ(region.getView(), nullptr);
   EXPECT_EQ(region.getLength(), 0u);
   EXPECT_EQ(&region.getFile(), &file);
   EXPECT_NE(moved.getView(), nullptr);
   moved.unmap();
   EXPECT_EQ(moved.getView(), nullptr);
   // A second call finds nothing mapped and must be harmless.
   moved.unmap();
}

TEST_F(MappedRegionTest, ReleasingFromTheWorkingSetKeepsTheContents) {
   MappedRegion region(file, true, 0, 0);
   auto* bytes = static_cast<char*>(region.getView());
   bytes[5] = '!';
   // Changed pages must be written before they are released; both the view and the file show the
   // change afterwards.
   osdep::flushAndReleaseFromWorkingSet(bytes, region.getLength());
   EXPECT_EQ(bytes[5], '!');
   EXPECT_EQ(readAll(file, 6), "abcde!");
   // A length of 0 is accepted.
   osdep::releaseFromWorkingSet(bytes, 0);

   // Private memory keeps its contents too: it may go to swap but is never discarded.
   uint64_t size = 16 * osdep::getPageSize();
   auto* anonymous = static_cast<char*>(mapMemory(size));
   std::memset(anonymous, 'q', size);
   // Starts one byte into a page on purpose, as callers need not pass aligned ranges. Advice that
   // discards pages, such as MADV_DONTNEED, would turn private memory into zeros, which the loop
   // would find.
   osdep::releaseFromWorkingSet(anonymous + 1, size - 1);
   // The step is smaller than a page, so each page is sampled.
   for (uint64_t i = 0; i < size; i += 997) ASSERT_EQ(anonymous[i], 'q') << i;
   unmapMemory(anonymous, size);
}

TEST_F(FileTest, MountIdOfAPathAndOfItsMissingChildren) {
   MountId mount = MountId::fromPath(directory);
   EXPECT_FALSE(mount.empty());
   // For a path that does not exist yet the existing part above it decides, so the mount of a file
   // can be asked for before it is created.
   EXPECT_EQ(MountId::fromPath(directory / "not" / "there"), mount);
   EXPECT_EQ(MountId::fromPath(writeFile("f", "x")), mount);
   EXPECT_EQ(MountId::fromPath("/"), MountId::fromPath("/"));
   EXPECT_EQ(MountId::fromPath("/").path(), "/");
   EXPECT_EQ(MountId::fromPath("/").toString(), "\"/\"");
   // The mount point is an ancestor of the directory, or the directory itself.
   std::string dir = fs::canonical(directory).string(), point = mount.path().string();
   EXPECT_EQ(dir.substr(0, point.size()), point);
   File file;
   file.create(directory / "g", true, AccessMode::ReadWrite);
   EXPECT_EQ(file.getMountId(), mount);
   EXPECT_EQ(MountId::fromPath(file), mount);
}

}
}
