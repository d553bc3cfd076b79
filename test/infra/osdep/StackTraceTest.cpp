// Tests of stack walks: known functions by name, the frame limit, signal contexts, generated code and code bytes.
#include "infra/osdep/StackTrace.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>

namespace norda::test {

// Named by the tests below; kept out of line so that it is a frame of its own.
[[gnu::noinline]] std::vector<StackFrame> walkFromKnownFunction() {
   auto frames = walkStack();
   // The barrier leaves work to do after the call, so the compiler cannot turn walkStack into a
   // tail call that would drop this function's frame from the walk.
   __asm__ volatile("" ::: "memory");
   return frames;
}

// Recurses depth times and passes back the frame count taken at the bottom. A depth of 200 puts
// 201 calls of this function on the stack before the walk starts.
[[gnu::noinline]] size_t walkAtDepth(unsigned depth) {
   if (depth == 0) return walkStack().size();
   size_t size = walkAtDepth(depth - 1);
   // Without work after the recursive call the recursion could become a loop, and the stack would
   // stay shallow whatever the depth.
   __asm__ volatile("" ::: "memory");
   return size;
}

// Named in a walk from a signal handler; dynamic symbols name only functions with external linkage.
[[gnu::noinline]] void raiseFromKnownFunction() {
   ::raise(SIGUSR1);
   __asm__ volatile("" ::: "memory");
}

namespace {

// Publishes the symbol resolver for the test's lifetime.
struct ResolvedSymbols {
   ResolvedSymbols() { initializeSymbolResolver(); }
   // Taking the resolver back on every way out, failed assertions included, keeps a test from
   // leaving its symbols to the next one.
   ~ResolvedSymbols() { releaseSymbolResolver(); }
};

TEST(StackTrace, FirstFrameIsTheCallerAndNamedWithSymbols) {
   ResolvedSymbols symbols;
   auto frames = walkFromKnownFunction();
   // The two frames are the known function and the test body that called it. The assertion stops
   // the test before the indexing below.
   ASSERT_GE(frames.size(), 2u);
   EXPECT_EQ(frames[0].symbol, "norda::test::walkFromKnownFunction()");
   EXPECT_EQ(frames[0].moduleName, "test_infra_osdep");
   EXPECT_NE(frames[0].moduleBase, 0u);
   EXPECT_NE(frames[0].stackPointer, 0u);
   // The address is absolute, not relative to the module, so it has to lie above the module's
   // base.
   EXPECT_GT(frames[0].instructionAddress, frames[0].moduleBase);
}

TEST(StackTrace, WithoutResolverFramesHaveModulesButNoSymbols) {
   // Releasing first makes the result independent of any resolver published earlier in the
   // process.
   releaseSymbolResolver();
   auto frames = walkFromKnownFunction();
   ASSERT_FALSE(frames.empty());
   for (auto& frame : frames) EXPECT_EQ(frame.symbol, "");
   EXPECT_EQ(frames[0].moduleName, "test_infra_osdep");
}

TEST(StackTrace, DeepStacksAreCutAfterTheLimit) {
   // Equality needs a stack deeper than the limit. If maxStackFrames is ever raised above what 201
   // nested calls and their callers supply, the depth here has to grow with it.
   EXPECT_EQ(walkAtDepth(200), maxStackFrames);
}

// A signal handler has a fixed signature and cannot capture, so it hands its results to the test
// through these two globals.
std::vector<StackFrame> framesInHandler;
uint64_t interruptedInstruction = 0;

void recordingHandler(int, siginfo_t*, void* context) {
   auto& userContext = *static_cast<ucontext_t*>(context);
   // The saved RIP is the point where the thread was stopped, which is where a walk from this
   // context has to begin.
   interruptedInstruction = static_cast<uint64_t>(userContext.uc_mcontext.gregs[REG_RIP]);
   framesInHandler = walkStack(userContext);
}

TEST(StackTrace, SignalContextWalkStartsAtTheInterruptedInstruction) {
   ResolvedSymbols symbols;
   struct sigaction action {};
   struct sigaction previous {};
   action.sa_sigaction = recordingHandler;
   // SA_SIGINFO selects the three-argument handler; without it the handler would not be given the
   // context it walks from.
   action.sa_flags = SA_SIGINFO;
   ::sigaction(SIGUSR1, &action, &previous);
   // A signal raised by a thread for itself is handled before raise returns, so the globals are
   // filled by the next line and the old handler can be restored.
   raiseFromKnownFunction();
   ::sigaction(SIGUSR1, &previous, nullptr);
   ASSERT_FALSE(framesInHandler.empty());
   EXPECT_EQ(framesInHandler[0].instructionAddress, interruptedInstruction);
   // The signal interrupts code inside the C library's raise, so the known function sits some
   // frames further out. Its position depends on the library, hence a search and not an index.
   EXPECT_TRUE(std::any_of(framesInHandler.begin(), framesInHandler.end(),
      [](const StackFrame& frame) { return frame.symbol == "norda::test::raiseFromKnownFunction()"; }));
}

// Anonymous memory for code, unmapped at the end.
class CodePages {
   public:
   CodePages() : base(static_cast<char*>(::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
      // The fill has to come before the protection change, because the second page is no longer
      // writable afterwards. Each byte then shows up as 90 in the described code.
      std::fill(base, base + 8192, static_cast<char>(0x90));
      // The first page stays data, the second becomes code.
      ::mprotect(base + 4096, 4096, PROT_READ | PROT_EXEC);
   }
   ~CodePages() { ::munmap(base, 8192); }

   // Start of the data page; the executable page begins 4096 bytes further on.
   char* base;
};

TEST(StackTrace, GeneratedCodeIsNamedByTheRegisteredResolver) {
   CodePages pages;
   // The address lies 40 bytes into the executable page. That is anonymous memory and belongs to
   // no loaded module, which is what leads to the generated-code name.
   RawStackFrame raw{reinterpret_cast<uint64_t>(pages.base + 4096 + 40), 0x1000};
   auto unnamed = resolveStackFrames(&raw, 1);
   ASSERT_EQ(unnamed.size(), 1u);
   EXPECT_EQ(unnamed[0].moduleName, "<generated>");
   EXPECT_EQ(unnamed[0].symbol, "");

   // The resolver fills in only the symbol, so the module name checked below must come from the
   // frame resolution itself.
   struct QueryResolver : GeneratedCodeResolver {
      bool describe(uint64_t, StackFrame& frame) const override {
         frame.symbol = "query_pipeline_1";
         return true;
      }
   };
   // The exchange returns the resolver registered before. It is put back ahead of the
   // expectations, so a failing check cannot leave this one registered.
   auto previous = exchangeGeneratedCodeResolver(std::make_shared<QueryResolver>());
   auto named = resolveStackFrames(&raw, 1);
   exchangeGeneratedCodeResolver(previous);
   EXPECT_EQ(named[0].moduleName, "<generated>");
   EXPECT_EQ(named[0].symbol, "query_pipeline_1");
}

TEST(StackTrace, CodeBytesStartWhereThePrecedingPageStopsBeingCode) {
   CodePages pages;
   // With the instruction at byte 40 of the code page, a lead of 32 bytes starts at byte 8. The
   // 160 bytes therefore end at byte 168, well inside the page.
   std::string text = describeCodeBytes(reinterpret_cast<uint64_t>(pages.base + 4096 + 40));
   // A backward search from position 0 can match only at the start, so a result of 0 means that
   // the text begins with this prefix.
   EXPECT_EQ(text.rfind("The current instruction is at 0x20. Preceding instructions may require manual realignment. Call: echo '90 90", 0), 0u);
   // 32 bytes before the instruction and 128 from it on.
   auto bytes = text.substr(text.find('\'') + 1);
   bytes = bytes.substr(0, bytes.find('\''));
   // Bytes are separated by single spaces, so 159 spaces stand for 160 bytes.
   EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ' ') + 1, 160);
   EXPECT_NE(text.find("' | xxd -r -p - norda.log.asm && objdump -D -b binary -m i386 -M x86-64 norda.log.asm && rm norda.log.asm"),
      std::string::npos);
}

TEST(StackTrace, UnreadableCodeGivesNoBytes) {
   CodePages pages;
   ::mprotect(pages.base + 4096, 4096, PROT_NONE);
   // The address is the first byte of the page made unreadable, and the page before it is data.
   // Neither side can supply code, so the offset is 0x0 and the quotes stay empty.
   std::string text = describeCodeBytes(reinterpret_cast<uint64_t>(pages.base + 4096));
   EXPECT_NE(text.find("is at 0x0. "), std::string::npos);
   EXPECT_NE(text.find("echo '' |"), std::string::npos);
}

TEST(StackTrace, LogStackTraceWritesFramesBeginningInItself) {
   ResolvedSymbols symbols;
   LogCapture capture;
   {
      // The inner block ends the log's lifetime before the capture is read.
      logging::Log log(logging::Level::info, "trace-test");
      log.logStackTrace();
   }
   auto record = capture.only("trace-test");
   auto& frames = record->findChild("v").findChild("frames");
   ASSERT_GT(frames.size(), 1u);
   auto& first = *frames.firstChild;
   EXPECT_EQ(first.findChild("symbol").readString(), "norda::logging::Log::logStackTrace()");
   EXPECT_EQ(first.findChild("module").readString(), "test_infra_osdep");
   EXPECT_EQ(first.findChild("address").readString().rfind("0x", 0), 0u);
   EXPECT_EQ(first.findChild("base-relative-address").readString().rfind("0x", 0), 0u);
   EXPECT_NE(first.tryFindChild("rsp"), nullptr);
   EXPECT_NE(first.tryFindChild("assembly"), nullptr);
   // Code bytes are attached to the first frame alone; the second must not carry them.
   EXPECT_EQ(frames.firstChild->nextSibling->tryFindChild("assembly"), nullptr);
}

TEST(StackTrace, FramesWithoutStackPointerHaveNoRsp) {
   LogCapture capture;
   {
      logging::Log log(logging::Level::info, "frames-test");
      // This opens the key whose value the next call writes.
      log.writer().objectEntry("frames");
      // The base is 0x1000 and the instruction address 0x1010, which gives the relative address
      // 0x10. The final 0 stands for an unknown stack pointer and must suppress the rsp entry.
      logging::writeStackFrames(log, {StackFrame{0x1000, "m", "", 0x1010, 0}});
   }
   auto record = capture.only("frames-test");
   auto& frame = *record->findChild("v").findChild("frames").firstChild;
   EXPECT_EQ(frame.tryFindChild("rsp"), nullptr);
   EXPECT_EQ(frame.findChild("base-address").readString(), "0x1000");
   EXPECT_EQ(frame.findChild("base-relative-address").readString(), "0x10");
}

}
}
