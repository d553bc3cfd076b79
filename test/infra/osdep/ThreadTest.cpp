// Tests of the thread primitives: identity, names, spin back-off, stack guard and core count.
#include "infra/osdep/Thread.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

// Runs fn on a new thread with an 8 MiB stack, as the thread pools give their threads.
void runOnPoolSizedThread(std::function<void()> fn) {
   // The thread receives the address of fn, a parameter of this function. That works because the
   // join below keeps this call alive until the thread has ended.
   pthread_attr_t attributes;
   ASSERT_EQ(pthread_attr_init(&attributes), 0);
   ASSERT_EQ(pthread_attr_setstacksize(&attributes, 8 << 20), 0);
   pthread_t thread;
   // pthread_create takes a C function pointer, to which a lambda converts only without captures;
   // the callable therefore travels through the void pointer.
   auto body = [](void* arg) -> void* {
      (*static_cast<std::function<void()>*>(arg))();
      return nullptr;
   };
   ASSERT_EQ(pthread_create(&thread, &attributes, body, &fn), 0);
   pthread_join(thread, nullptr);
   pthread_attr_destroy(&attributes);
}

TEST(ThreadTest, ThreadIdIsTheKernelsIdAndDiffersBetweenThreads) {
   int32_t mine = Thread::threadID();
   // The raw system call asks the kernel directly, giving a value to compare with that does not
   // depend on the code under test.
   EXPECT_EQ(mine, static_cast<int32_t>(syscall(SYS_gettid)));
   int32_t other = 0;
   std::thread([&] { other = Thread::threadID(); }).join();
   EXPECT_NE(other, 0);
   EXPECT_NE(other, mine);
}

TEST(ThreadTest, ForkedChildSeesItsOwnThreadId) {
   // Asking once before the fork means that an id remembered for this thread would be copied into
   // the child, where it would be the parent's and thus wrong.
   Thread::threadID();
   int pipeEnds[2];
   ASSERT_EQ(pipe(pipeEnds), 0);
   pid_t child = fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      // The child has its own copy of memory, so it reports both ids through the pipe; an
      // expectation failing in the child would not reach the parent.
      int32_t ids[2] = {Thread::threadID(), static_cast<int32_t>(syscall(SYS_gettid))};
      // _exit ends the child without running exit handlers or the rest of the test program, and
      // without flushing output buffers inherited from the parent.
      _exit(write(pipeEnds[1], ids, sizeof(ids)) == sizeof(ids) ? 0 : 1);
   }
   int32_t ids[2] = {};
   ASSERT_EQ(read(pipeEnds[0], ids, sizeof(ids)), static_cast<ssize_t>(sizeof(ids)));
   waitpid(child, nullptr, 0);
   close(pipeEnds[0]);
   close(pipeEnds[1]);
   EXPECT_EQ(ids[0], ids[1]);
   // A forked child starts with a single thread, whose id equals the process id that fork returned
   // to the parent.
   EXPECT_EQ(ids[0], child);
}

TEST(ThreadTest, SetThreadNameNamesTheThreadAndCutsLongNames) {
   struct Case {
      const char* name;
      const char* expected;
   };
   // Linux keeps 16 bytes for a thread name including the terminating NUL, so the long name is cut
   // to its first 15 characters.
   for (Case c : {Case{"log pump", "log pump"}, Case{"a-very-long-thread-name", "a-very-long-thr"}}) {
      std::string seen;
      std::thread([&] {
         Thread::setThreadName(c.name);
         char buffer[32] = {};
         pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
         seen = buffer;
      }).join();
      EXPECT_EQ(seen, c.expected) << c.name;
   }
}

TEST(ThreadTest, SpinLoopWithBackOffKeepsMutualExclusion) {
   // Attempts run through every back-off step, including the 1 ms sleeps.
   std::atomic<uint32_t> word{0};
   // Deliberately not atomic: it is protected only by the lock made from word. Four threads with
   // 2000 rounds each reach 8000 only if no increment is lost.
   uint64_t counter = 0;
   unsigned maxAttempt = 0;
   auto worker = [&] {
      for (int i = 0; i < 2000; ++i) {
         unsigned attempt = 0;
         // The exchange returns the old value, so 0 means that this thread took the lock. Its
         // acquire order pairs with the release store below and makes the previous holder's writes
         // visible.
         for (; word.exchange(1, std::memory_order_acquire); ++attempt) Thread::yield(attempt);
         if (attempt > maxAttempt) maxAttempt = attempt;
         ++counter;
         word.store(0, std::memory_order_release);
      }
   };
   std::vector<std::thread> threads;
   for (int i = 0; i < 4; ++i) threads.emplace_back(worker);
   for (auto& t : threads) t.join();
   EXPECT_EQ(counter, 8000u);
   // How far contention drives the attempts differs from run to run, so these calls reach low and
   // high attempt numbers in any case.
   for (unsigned attempt : {0u, 3u, 4u, 15u, 16u, 31u, 32u, 100u}) Thread::yield(attempt);
   for (unsigned attempt : {0u, 3u, 4u, 15u, 16u, 31u, 32u, 100u}) Thread::yieldToFinishing(attempt);
}

TEST(ThreadTest, StackGuardIsTrueOnAThreadThatNeverMarkedItsBase) {
   // Both start as the opposite of what is expected, so a check that did not run cannot pass.
   bool imminent = false, marked = true;
   std::thread([&] {
      // Even a request for 0 bytes is answered with true, since without a base there is nothing to
      // measure from.
      imminent = Thread::isStackOverflowImminent(0);
      marked = Thread::hasStackBase();
   }).join();
   EXPECT_TRUE(imminent);
   EXPECT_FALSE(marked);
}

[[gnu::noinline]] void checkShortlyAfterMark(bool& atZero, bool& atEightMiB) {
   atZero = Thread::isStackOverflowImminent(0);
   // 8388608 bytes are 8 MiB, more than the 90 % of 8 MiB that the guard lets a thread use, so the
   // answer is true however little stack is in use.
   atEightMiB = Thread::isStackOverflowImminent(8388608);
}

TEST(ThreadTest, StackGuardAfterMarkingTheBase) {
   bool atZero = true, atEightMiB = false;
   bool marked = false;
   std::thread([&] {
      Thread::markStackBase();
      checkShortlyAfterMark(atZero, atEightMiB);
      marked = Thread::hasStackBase();
   }).join();
   EXPECT_FALSE(atZero);
   EXPECT_TRUE(atEightMiB);
   EXPECT_TRUE(marked);
}

// Marks the base 64 frames of 1 KiB below the caller; the frame is read after the call, so
// the calls stay calls.
[[gnu::noinline]] unsigned markBelowADeepFrame(unsigned depth) {
   volatile char frame[1024];
   frame[0] = 1;
   if (!depth) {
      Thread::markStackBase();
      return frame[0];
   }
   // Each level adds its own 1 to the result, so a depth of 64 returns 65 with the bottom level
   // included.
   return markBelowADeepFrame(depth - 1) + frame[0];
}

TEST(ThreadTest, StackGuardMeasuresFromTheCallerWhenTheMarkingFrameHasReturned) {
   bool atZero = true, atEightMiB = false;
   std::thread([&] {
      EXPECT_EQ(markBelowADeepFrame(64), 65u);
      // The marking frames have returned, and the stack grows downwards, so this check runs at
      // least 64 KiB above the marked base. That distance must not be mistaken for stack in use.
      checkShortlyAfterMark(atZero, atEightMiB);
   }).join();
   EXPECT_FALSE(atZero);
   EXPECT_TRUE(atEightMiB);
}

// Recurses with 4 KiB frames until the guard says stop; returns the depth reached. The frame
// is used after the call, so the call cannot become a jump. The depth cap keeps a build whose
// frames live off the stack (a sanitizer's fake stack) from recursing without end.
[[gnu::noinline]] unsigned recurse(unsigned depth) {
   volatile char frame[4096];
   frame[0] = 1;
   // The guard is asked for the size of one more frame before the next level is entered, not
   // after.
   if (Thread::isStackOverflowImminent(sizeof(frame)) || depth >= 4096) return depth;
   unsigned reached = recurse(depth + 1);
   // frame[0] is 1, so the sum is just the depth reached.
   return reached + frame[0] - 1;
}

TEST(ThreadTest, StackGuardStopsDeepRecursionBeforeTheStackEnds) {
   unsigned depth = 0;
   runOnPoolSizedThread([&] {
      // The base has to be marked first; otherwise the guard would answer true at once and the
      // depth would be 0.
      Thread::markStackBase();
      depth = recurse(0);
   });
   // 90 % of 8 MiB in 4 KiB frames: well over a thousand levels, and no crash.
   EXPECT_GT(depth, 1000u);
   // 8 MiB divided by 4 KiB is 2048, so a smaller depth shows that the guard ended the recursion
   // and not the cap of 4096.
   EXPECT_LT(depth, 2048u);
}

TEST(ThreadTest, LoggingSuppressionIsPerThreadAndStartsCleared) {
   EXPECT_FALSE(Thread::isLoggingSuppressed());
   Thread::setLoggingSuppressed(true);
   // Starts as true so that the expectation passes only if the other thread really read a cleared
   // flag.
   bool otherThread = true;
   std::thread([&] { otherThread = Thread::isLoggingSuppressed(); }).join();
   EXPECT_FALSE(otherThread);
   EXPECT_TRUE(Thread::isLoggingSuppressed());
   // The flag belongs to the thread that runs the tests, so it has to be cleared again for those
   // that follow.
   Thread::setLoggingSuppressed(false);
   EXPECT_FALSE(Thread::isLoggingSuppressed());
}

TEST(ThreadTest, FpuPrecisionReportsSuccess) { EXPECT_TRUE(Thread::setFPUPrecision(Thread::FPUPrecision::Extended)); }

TEST(ThreadTest, UsableCoreCountFollowsAffinityAndTheOverride) {
   cpu_set_t set;
   ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
   // Counts the cores this thread may run on, which can be fewer than the machine has.
   uint32_t permitted = static_cast<uint32_t>(CPU_COUNT(&set));
   EXPECT_EQ(Thread::useableCoreCount(), permitted);

   SettingBase* setting = GlobalSettings::lookupSetting("override_usable_core_count");
   ASSERT_NE(setting, nullptr);
   ASSERT_TRUE(setting->setFromValue(SettingValue("12", SettingProvenance::Cli, "")).isSuccess());
   EXPECT_EQ(Thread::useableCoreCount(), 12u);
   // A value of 0 switches the override off; it does not mean zero cores.
   ASSERT_TRUE(setting->setFromValue(SettingValue("0", SettingProvenance::Cli, "")).isSuccess());
   EXPECT_EQ(Thread::useableCoreCount(), permitted);
   // The setting is shared by the whole process, and without the reset the value set here would
   // remain for later tests.
   setting->resetToDefault();
   EXPECT_EQ(Thread::useableCoreCount(), permitted);
}

}
}
