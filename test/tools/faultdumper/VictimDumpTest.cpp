// Dumps of a victim process: every thread with its registers (readelf) and its stack (gdb), the
// crash record's registers for the crashed thread, memory kept out of dumps, untouched pages left
// out, the heap-corruption case and replaced files.
#include "DumpSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <fstream>

namespace norda::test {
namespace {

// Decimal text, because it is passed as a program argument and expected back unchanged in the
// echoed line.
constexpr const char* accessViolation = "3221225477";

// Whether the file holds the text, read in pieces.
bool fileContains(const boost::filesystem::path& path, const std::string& text) {
   std::ifstream in(path.string(), std::ios::binary);
   std::string window;
   std::vector<char> buffer(1 << 20);
   // The last piece is usually shorter than the buffer, so read() fails on it. The gcount() test
   // still lets those bytes be searched, and the next read then yields zero and ends the loop.
   while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      window.append(buffer.data(), static_cast<size_t>(in.gcount()));
      if (window.find(text) != std::string::npos) return true;
      // Keeps the last text.size() bytes, so a match split across two pieces is still found. For a
      // 25-byte marker, 25 bytes carry over in front of the next piece.
      window.erase(0, window.size() - std::min(window.size(), text.size()));
   }
   return false;
}

// The state letter follows the thread's name, which stands in parentheses and may itself hold
// spaces or parentheses, hence the search for the last one. In "7 (a) b) S 1" it finds the one
// before S and skips two characters. An unreadable or short text gives '?', which the callers'
// search for the stopped states 't' and 'T' does not match.
char threadState(pid_t pid, pid_t tid) {
   std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
   auto close = stat.rfind(')');
   return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

class VictimDump : public testing::Test {
   protected:
   // A fatal failure here keeps the test body from running, so no test uses the ids and addresses
   // of a victim that did not start.
   void SetUp() override { ASSERT_TRUE(victim.ready()) << victim.process().errors(); }

   // Only the short dump's path is passed; the writer derives the full dump's name from it. A
   // record of 0 means there is no crash record.
   ProgramOutcome dump(const std::string& code, uint64_t record) {
      return runDumper({std::to_string(victim.pid()), std::to_string(victim.crashedThread), code, std::to_string(record), shortDump.string()},
         directory.path);
   }

   // The order of these members matters: the victim and both paths are initialised from the
   // directory, and it is destroyed after them.
   TemporaryDirectory directory;
   Victim victim{directory.path};
   boost::filesystem::path shortDump = directory.path / "victim.dmp";
   boost::filesystem::path fullDump = directory.path / "victim-full.dmp";
};

TEST_F(VictimDump, BothDumpsHoldEveryThreadWithItsRegistersAndStack) {
   auto outcome = dump(accessViolation, victim.crashRecord);
   ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
   EXPECT_EQ(outcome.err, echoLine({std::to_string(victim.pid()), std::to_string(victim.crashedThread), accessViolation,
                             std::to_string(victim.crashRecord), shortDump.string()}) +
                             "Successfully wrote the short dump to " + shortDump.string() + "\nSuccessfully wrote the full dump to " +
                             fullDump.string() + "\n");
   auto threads = victim.threads();
   // The main thread and the three it starts.
   ASSERT_EQ(threads.size(), 4u);
   for (auto& core : {shortDump, fullDump}) {
      SCOPED_TRACE(core.string());
      EXPECT_EQ(fileMode(core), 0600u);
      std::string notes = readelfNotes(core, directory.path);
      EXPECT_EQ(countOf(notes, "NT_PRSTATUS"), 4) << notes;
      EXPECT_EQ(countOf(notes, "NT_FPREGSET"), 4) << notes;
      // Registers are stored per thread, but signal information appears once per file.
      EXPECT_EQ(countOf(notes, "NT_SIGINFO"), 1) << notes;
      auto gdb = gdbStacks(DUMP_VICTIM_PROGRAM, core, directory.path);
      EXPECT_NE(gdb.output.find("Program terminated with signal SIGSEGV"), std::string::npos) << gdb.output;
      ASSERT_EQ(gdb.stacks.size(), 4u) << gdb.output;
      for (pid_t tid : threads) {
         ASSERT_TRUE(gdb.stacks.count(tid)) << tid << "\n" << gdb.output;
         EXPECT_NE(gdb.stacks[tid].find("#1 "), std::string::npos) << gdb.stacks[tid];
      }
      // Each function must be in exactly one stack. This catches stacks given to the wrong thread
      // or repeated, which the count of four alone would miss.
      for (const char* function : {"victimWaitOne", "victimWaitTwo", "victimCrashSite", "victimMainWait"}) {
         int holders = 0;
         for (auto& [tid, stack] : gdb.stacks) holders += stack.find(function) != std::string::npos;
         EXPECT_EQ(holders, 1) << function << "\n" << gdb.output;
      }
      // The crashed thread shows where its record says it crashed, not the wait it sits in now.
      const std::string& crashed = gdb.stacks[victim.crashedThread];
      // Only the innermost frame counts. The victim captured its registers inside victimCrashSite
      // and then went on into block(), so live registers would show the blocked read here instead.
      EXPECT_NE(crashed.substr(0, crashed.find('\n')).find("victimCrashSite"), std::string::npos) << crashed;
   }
   // Released: every thread runs on (waits), none stays stopped.
   for (pid_t tid : threads) EXPECT_EQ(std::string("tT").find(threadState(victim.pid(), tid)), std::string::npos) << tid;
}

TEST_F(VictimDump, WithoutACrashRecordEveryThreadShowsWhereItStopped) {
   auto outcome = dump(accessViolation, 0);
   ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
   auto gdb = gdbStacks(DUMP_VICTIM_PROGRAM, fullDump, directory.path);
   EXPECT_EQ(gdb.output.find("Program terminated with signal"), std::string::npos) << gdb.output;
   // A missing thread would yield an empty stack here; the first check below would pass on it, but
   // the last one fails.
   const std::string& crashed = gdb.stacks[victim.crashedThread];
   EXPECT_EQ(crashed.substr(0, crashed.find('\n')).find("victimCrashSite"), std::string::npos) << crashed;
   EXPECT_NE(crashed.find("victimCrashSite"), std::string::npos) << crashed;
}

TEST_F(VictimDump, TheFullDumpHoldsWrittenMemoryButNoSecretsAndNoUntouchedPages) {
   auto outcome = dump(accessViolation, victim.crashRecord);
   ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
   // The victim joins this marker from two halves at run time, so a hit comes from its written
   // heap and not from string constants in its program.
   EXPECT_TRUE(fileContains(fullDump, "victim-heap-marker-3b8f0d"));
   EXPECT_FALSE(fileContains(fullDump, "victim-excluded-marker-91c4e2"));
   EXPECT_FALSE(fileContains(shortDump, "victim-excluded-marker-91c4e2"));
   // The 256 MiB area lies in the file, as holes: it takes far less room on the disk than its size.
   struct stat info {};
   ASSERT_EQ(::stat(fullDump.c_str(), &info), 0);
   // st_size counts holes while st_blocks counts allocated units of 512 bytes. The file must
   // therefore be longer than 268435456 bytes yet occupy less than 134217728.
   EXPECT_GT(static_cast<uint64_t>(info.st_size), uint64_t(256) << 20);
   EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, uint64_t(128) << 20);
   // Both bytes lie in the area's first page, where the victim wrote 1 to the first byte only.
   // Reading 1 and then 0 shows that gdb finds the area at its original address.
   auto gdb = runToEnd({GDB_PROGRAM, "-nx", "-batch", "-ex", "x/2xb " + std::to_string(victim.untouchedArea), DUMP_VICTIM_PROGRAM,
                          fullDump.string()},
      directory.path);
   EXPECT_NE(gdb.out.find(":\t0x01\t0x00"), std::string::npos) << gdb.out << gdb.err;
}

TEST_F(VictimDump, AHeapCorruptionGetsTheShortDumpOnly) {
   // The record is the same as in the other tests; only the code differs, so the code alone
   // decides that no full dump is written.
   auto outcome = dump("3221226356", victim.crashRecord);
   ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
   EXPECT_TRUE(boost::filesystem::exists(shortDump));
   EXPECT_FALSE(boost::filesystem::exists(fullDump));
   // Skips the echoed arguments, which end at the first newline, and compares all that follows, so
   // a message about a full dump would fail too.
   EXPECT_EQ(outcome.err.substr(outcome.err.find('\n') + 1), "Successfully wrote the short dump to " + shortDump.string() + "\n");
}

TEST_F(VictimDump, ExistingFilesAreReplacedAndMadePrivate) {
   // Both files start out readable by everyone, because opening an existing file does not by
   // itself change its mode. A writer that relied on its creation mode would leave 0644.
   for (auto& path : {shortDump, fullDump}) {
      std::ofstream(path.string()) << "old contents";
      ::chmod(path.c_str(), 0644);
   }
   auto outcome = dump(accessViolation, victim.crashRecord);
   ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
   for (auto& path : {shortDump, fullDump}) {
      EXPECT_EQ(fileMode(path), 0600u) << path;
      // The literal is split because E is a hexadecimal digit and would otherwise be read as part
      // of the \x7f escape.
      EXPECT_EQ(readWholeFile(path).substr(0, 4), "\x7f" "ELF") << path;
   }
}

TEST_F(VictimDump, AMissingDirectoryEndsTheRunBeforeAnyDump) {
   auto missing = directory.path / "missing" / "victim.dmp";
   auto outcome = runDumper({std::to_string(victim.pid()), "1", accessViolation, "0", missing.string()}, directory.path);
   EXPECT_EQ(outcome.exitCode, 255);
   // The error number appears both as digits and as the system's text, so both are built from
   // ENOENT.
   EXPECT_EQ(outcome.err.substr(outcome.err.find('\n') + 1), "Could not open file " + missing.string() + " / " + std::to_string(ENOENT) +
      "\nopen(): " + std::strerror(ENOENT) + "\n");
   // The writer must not create the missing parent directory.
   EXPECT_FALSE(boost::filesystem::exists(directory.path / "missing"));
   // The victim is released even so.
   for (pid_t tid : victim.threads()) EXPECT_EQ(std::string("tT").find(threadState(victim.pid(), tid)), std::string::npos) << tid;
}

}
}
