// A crashing nordad starts the dump writer beside it, which leaves two private ELF cores that gdb
// opens with every thread's stack.
#include "DumpSupport.hpp"
#include "ServedNordad.hpp"

namespace norda::test {
namespace {

// Checks the exit status and output first, then the directory, then each core. The fatal checks
// come before steps that rely on them, such as indexing the two cores.
TEST(NordadCrash, LeavesCoresWithEveryThreadsStack) {
   server::test::ScratchDirectory dumps;
   server::test::ServedNordad server({"--crash-dump-path=" + dumps.path.string()});
   ASSERT_TRUE(server.ready()) << server.failure();
   ::kill(server.processId(), SIGSEGV);
   // Signal 0 only waits.
   ASSERT_EQ(server.stop(0, dumpPatience), 128 + SIGSEGV) << server.output();
   EXPECT_NE(server.output().find("crash-create-dump-success"), std::string::npos) << server.output();
   std::vector<boost::filesystem::path> cores;
   for (auto& entry : boost::filesystem::directory_iterator(dumps.path))
      if (entry.path().extension() == ".dmp") cores.push_back(entry.path());
   std::sort(cores.begin(), cores.end());
   ASSERT_EQ(cores.size(), 2u);
   // Since '-' sorts before '.', cores[0] is the full dump. Cutting the nine characters of
   // "-full.dmp" from it and the four of ".dmp" from the other must leave the same stem.
   EXPECT_EQ(cores[0].string().substr(0, cores[0].string().size() - 9), cores[1].string().substr(0, cores[1].string().size() - 4));
   for (auto& core : cores) {
      SCOPED_TRACE(core.string());
      EXPECT_EQ(fileMode(core), 0600u);
      // A core has one such note per thread. The server's thread count is not fixed, so this count
      // becomes the number of stacks gdb must show.
      int threads = countOf(readelfNotes(core, dumps.path), "NT_PRSTATUS");
      EXPECT_GE(threads, 2);
      auto gdb = gdbStacks(NORDAD_PROGRAM, core, dumps.path);
      EXPECT_NE(gdb.output.find("Program terminated with signal SIGSEGV"), std::string::npos) << gdb.output;
      EXPECT_EQ(static_cast<int>(gdb.stacks.size()), threads) << gdb.output;
      for (auto& [tid, stack] : gdb.stacks) EXPECT_NE(stack.find("#1 "), std::string::npos) << tid << "\n" << stack;
   }
}

}
}
