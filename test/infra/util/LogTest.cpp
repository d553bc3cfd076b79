// Tests of log records: admission, values streamed into them, contexts, nesting and the rate limiter.
#include "infra/util/Log.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/SecretString.hpp"
#include "LogTestSupport.hpp"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

using namespace norda;
using namespace norda::logging;

namespace {

// No LogCapture is set up here, so even the highest level gives an inactive record. Streaming into
// it must be harmless, a null pointer included, because callers do not check first.
TEST(Log, WithoutLoggerARecordIsInactive) {
   Log log(Level::fatal, "no-logger");
   EXPECT_FALSE(log.active);
   log << LogFullContext() << static_cast<const void*>(nullptr);
   EXPECT_FALSE(log.active);
}

TEST(Log, LevelsOutsideEveryFilterAreNotBuilt) {
   test::LogCapture capture;
   // Admission is decided when the record is constructed: with these three levels configured,
   // trace and info come out inactive and error active.
   capture.logger().configure(parseLogConfig("file,json,warning|error|fatal,capture,0"));
   EXPECT_FALSE(Log(Level::trace, "quiet").active);
   EXPECT_FALSE(Log(Level::info, "quiet").active);
   EXPECT_TRUE(Log(Level::error, "loud").active);
   // The leading condition has the last word: false suppresses a record whose level would pass the
   // filter.
   EXPECT_FALSE(Log(false, Level::error, "unwanted").active);
}

// The inner block ends the record's life, which is what hands it to the logger. Its value is then
// an empty object, not a missing entry.
TEST(Log, EmptyRecordHasAnEmptyObject) {
   test::LogCapture capture;
   { Log log(Level::info, "empty-record"); }
   EXPECT_EQ(capture.only("empty-record")->findChild("v").print(), "{}");
}

// Every integer width keeps its sign, and a C string is a string rather than the bool its pointer converts to.
TEST(Log, EntriesKeepTheKindOfTheirValue) {
   test::LogCapture capture;
   {
      Log log(Level::info, "entry-kinds");
      // The largest unsigned value would turn into -1 if it passed through a signed type on the
      // way.
      writeEntry(log, "unsigned", std::numeric_limits<uint64_t>::max());
      writeEntry(log, "narrow-unsigned", uint16_t{7});
      writeEntry(log, "negative", int32_t{-5});
      writeEntry(log, "fraction", 1.5);
      writeEntry(log, "flag", true);
      writeEntry(log, "literal", "text");
      writeEntry(log, "string", std::string("more"));
   }
   const auto record = capture.only("entry-kinds");
   EXPECT_EQ(record->findChild("v").print(), R"({"unsigned": 18446744073709551615, "narrow-unsigned": 7, "negative": -5, "fraction": 1.5, "flag": true, "literal": "text", "string": "more"})");
}

// writeEntry() has to cope with an inactive record by itself, for each kind of value, so that
// callers need no check of their own.
TEST(Log, EntriesOfAnInactiveRecordAreDropped) {
   Log log(Level::fatal, "no-logger");
   ASSERT_FALSE(log.active);
   writeEntry(log, "count", uint64_t{1});
   writeEntry(log, "negative", int64_t{-1});
   writeEntry(log, "fraction", 0.5);
   writeEntry(log, "flag", false);
   writeEntry(log, "text", "dropped");
   EXPECT_FALSE(log.active);
}

TEST(Log, DiscardedRecordIsNotWritten) {
   test::LogCapture capture;
   {
      // The record already holds an entry when it is discarded, so this also shows that content
      // begun earlier does not get out.
      Log log(Level::info, "discarded");
      log.writer().objectEntry("a");
      log.writer().intValue(1);
      log.discard();
      EXPECT_FALSE(log.active);
   }
   EXPECT_TRUE(capture.records("discarded").empty());
}

TEST(Log, RecordsCarryTheProcessIdAlsoInAForkedChild) {
   test::LogCapture capture;
   // Reads the process id a record would carry and then discards the record, so that neither
   // parent nor child writes anything through the logger.
   auto recordedId = [] {
      Log log(Level::info, "process-id");
      uint32_t id = makeLogEntry(log).processId;
      log.discard();
      return id;
   };
   ASSERT_EQ(recordedId(), static_cast<uint32_t>(::getpid()));
   // The child has a copy of the logger but none of its threads. It therefore leaves through
   // _exit, which skips exit handlers and static destructors, and passes its result in the exit
   // status.
   pid_t child = ::fork();
   ASSERT_NE(child, -1);
   // The child only reports whether its record names it; it touches nothing the parent's threads hold.
   if (child == 0) ::_exit(recordedId() == static_cast<uint32_t>(::getpid()) ? 0 : 1);
   // The start value of -1 does not count as a normal exit, so running into the deadline leads to
   // the branch that kills the child.
   int status = -1;
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
   // With WNOHANG, waitpid returns 0 while the child still runs. Polling against a deadline keeps
   // a child that hangs after the fork from blocking the whole test run.
   while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
   if (!WIFEXITED(status)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the child did not end";
   }
   EXPECT_EQ(WEXITSTATUS(status), 0);
   // The parent must still report its own id after the fork.
   EXPECT_EQ(recordedId(), static_cast<uint32_t>(::getpid()));
}

TEST(Log, ContextIsCarriedByWarningsAndOnRequest) {
   LogContext threadContext(7, 9, R"({"user":"alice"})");
   // The provider returns a reference to threadContext, which is declared before the capture and
   // so outlives it.
   test::LogCapture capture("", [&]() -> const LogContext& { return threadContext; });
   { Log log(Level::info, "plain-info"); }
   { Log log(Level::info, "full-info"); log << LogFullContext(); }
   { Log log(Level::warning, "plain-warning"); }

   auto plain = capture.only("plain-info");
   // Session and request are present even in a plain info record. The context text is added from
   // warning level on or when LogFullContext is streamed in.
   EXPECT_EQ(plain->tryFindChild("ctx"), nullptr);
   EXPECT_EQ(plain->findChild("sess").readString(), "7");
   EXPECT_EQ(plain->findChild("req").readString(), "9");
   EXPECT_EQ(capture.only("full-info")->findChild("ctx").findChild("user").readString(), "alice");
   EXPECT_EQ(capture.only("plain-warning")->findChild("ctx").findChild("user").readString(), "alice");
}

// The provider would supply session 7 and request 9. The record's own context replaces it as a
// whole: its absent request is written as "-" and is not filled in with the 9.
TEST(Log, OwnContextWinsOverTheProvider) {
   LogContext threadContext(7, 9, R"({"user":"alice"})");
   test::LogCapture capture("", [&]() -> const LogContext& { return threadContext; });
   LogContext own(1, LogContext::none, R"({"user":"bob"})");
   { Log log(Level::error, "own-context", std::nullopt, &own); }
   auto record = capture.only("own-context");
   EXPECT_EQ(record->findChild("sess").readString(), "1");
   EXPECT_EQ(record->findChild("req").readString(), "-");
   EXPECT_EQ(record->findChild("ctx").findChild("user").readString(), "bob");
}

TEST(Log, StreamedValues) {
   test::LogCapture capture;
   {
      Log log(Level::info, "values");
      log.writer().objectEntry("pointer");
      // Pointers are padded to 16 hex digits, so 0xdeadbeef appears with eight leading zeros.
      log << reinterpret_cast<const void*>(uintptr_t{0xdeadbeef});
      log.writer().objectEntry("path");
      log << boost::filesystem::path("/var/log/n\xC3\xA9.log");
      log.writer().objectEntry("empty-secret");
      // An empty secret and one of 1000 characters both give "****", so the output reveals neither
      // the length nor whether a value is set.
      log << security::SecretString();
      log.writer().objectEntry("secret");
      log << security::SecretString(std::string(1000, 'p'));
      log.writer().objectEntry("context");
      // Streamed as a value, an absent request appears as the number 18446744073709551615, unlike
      // the "-" in a record's own "req" field. An empty text adds no "ctx" entry.
      log << LogContext(3, LogContext::none, "");
      log.writer().objectEntry("context-with-text");
      // Here the context text is kept as a JSON string and read back with readString(), whereas a
      // record's own "ctx" is an object with children.
      log << LogContext(3, 4, R"({"a":1})");
   }
   auto lines = capture.rawLines();
   // The raw lines are searched too, so a secret that leaked outside the "secret" entry would be
   // noticed.
   for (auto& line : lines) EXPECT_EQ(line.find("ppppp"), std::string::npos);
   auto v = capture.only("values");
   auto& value = v->findChild("v");
   EXPECT_EQ(value.findChild("pointer").readString(), "0x00000000deadbeef");
   EXPECT_EQ(value.findChild("path").readString(), "/var/log/n\xC3\xA9.log");
   EXPECT_EQ(value.findChild("empty-secret").readString(), "****");
   EXPECT_EQ(value.findChild("secret").readString(), "****");
   EXPECT_EQ(value.findChild("context").print(), R"({"req": 18446744073709551615, "sess": 3})");
   EXPECT_EQ(value.findChild("context-with-text").findChild("ctx").readString(), R"({"a":1})");
}

TEST(Log, ExceptionsAreDescribed) {
   test::LogCapture capture;
   {
      Log log(Level::error, "bad-alloc");
      // Streaming an exception writes its own "exception" entry, so no objectEntry() comes before
      // it.
      log << std::bad_alloc();
   }
   {
      Log log(Level::error, "runtime-error");
      log << std::runtime_error("went wrong");
   }
   {
      Log log(Level::error, "system-error");
      log << std::system_error(ENOENT, std::system_category(), "open()");
   }
   auto badAlloc = capture.only("bad-alloc");
   EXPECT_EQ(badAlloc->findChild("v").findChild("exception").findChild("type").readString(), "bad_alloc");
   // The record is held in a variable because runtimeError refers into it. Calling findChild() on
   // the temporary would leave that reference dangling.
   auto runtimeRecord = capture.only("runtime-error");
   auto& runtimeError = runtimeRecord->findChild("v").findChild("exception");
   EXPECT_EQ(runtimeError.findChild("type").readString(), "std::runtime_error");
   EXPECT_EQ(runtimeError.findChild("message").readString(), "went wrong");
   auto systemRecord = capture.only("system-error");
   auto& systemError = systemRecord->findChild("v").findChild("exception");
   EXPECT_EQ(systemError.findChild("type").readString(), "system_error");
   EXPECT_EQ(systemError.findChild("error-code").readInt(), ENOENT);
   EXPECT_EQ(systemError.findChild("error-category").readString(), "system");
   // "error-message" is the text of the code alone, while "message" is the full what(), which also
   // contains the "open()" prefix.
   EXPECT_EQ(systemError.findChild("error-message").readString(), std::system_category().message(ENOENT));
   EXPECT_EQ(systemError.findChild("message").readString(), std::system_error(ENOENT, std::system_category(), "open()").what());
}

TEST(Log, LogSystemErrorStaysOpenForMoreEntries) {
   test::LogCapture capture;
   {
      // The returned record is still open inside its value object, so "extra" lands beside
      // "reason" and "exception". It is written when log goes out of scope.
      auto log = Log::logSystemError("disk-error", LocalizedString::fromText("could not read"),
         std::system_error(EIO, std::generic_category(), "read()"));
      ASSERT_TRUE(log.active);
      log.writer().objectEntry("extra");
      log.writer().boolValue(true);
   }
   auto record = capture.only("disk-error");
   EXPECT_EQ(record->findChild("sev").readString(), "error");
   auto& value = record->findChild("v");
   EXPECT_EQ(value.findChild("reason").readString(), "could not read");
   EXPECT_EQ(value.findChild("exception").findChild("error-category").readString(), "generic");
   EXPECT_GT(value.findChild("frames").size(), 0u);
   EXPECT_TRUE(value.findChild("extra").readBool());
}

TEST(Log, TenNestedArrays) {
   test::LogCapture capture;
   {
      Log log(Level::info, "nested");
      log.writer().objectEntry("a");
      // Begin and end calls must balance. After the tenth endArray() the writer is back in the
      // value object, where "o" can follow as a sibling of "a".
      for (int i = 0; i < 10; ++i) beginArray(log);
      log.writer().intValue(1);
      for (int i = 0; i < 10; ++i) endArray(log);
      log.writer().objectEntry("o");
      beginObject(log);
      log.writer().objectEntry("x");
      log.writer().stringValue("y");
      endObject(log);
   }
   EXPECT_EQ(capture.only("nested")->findChild("v").print(), R"({"a": [[[[[[[[[[1]]]]]]]]]], "o": {"x": "y"}})");
}

TEST(Log, UnclosedContainerLosesTheRecordButNotTheCaller) {
   test::LogCapture capture;
   {
      Log log(Level::info, "unclosed");
      log.writer().objectEntry("a");
      // The array is still open when the record is destroyed. The record is dropped, and no
      // exception may leave the destructor, as that would end the program.
      beginArray(log);
   }
   EXPECT_TRUE(capture.records("unclosed").empty());
}

TEST(Log, InvalidUTF8InAStringStillGivesAJSONLine) {
   test::LogCapture capture;
   {
      Log log(Level::info, "bad-text");
      log.writer().objectEntry("s");
      // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is
      // one. The byte FF is invalid anywhere, and C3 starts a sequence that the end of the string
      // cuts off. Each becomes U+FFFD, the bytes EF BF BD.
      log.writer().stringValue("a\xFF" "b\xC3");
   }
   EXPECT_EQ(capture.only("bad-text")->findChild("v").findChild("s").readString(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// A text the conversion refuses (here bytes foreign to the locale; in the server a converter that
// could not open for want of descriptors) never makes logging throw: it is written repaired.
TEST(Log, UnconvertibleTextsAreWrittenRepairedInsteadOfThrowing) {
   test::LogCapture capture;
   {
      Log log(Level::error, "unconvertible");
      log.writer().objectEntry("path");
      EXPECT_NO_THROW(log << boost::filesystem::path("/var/log/\xFF.log"));
      EXPECT_NO_THROW(log << std::system_error(EIO, std::system_category(), "read(\xFF)"));
   }
   auto record = capture.only("unconvertible");
   auto& value = record->findChild("v");
   EXPECT_EQ(value.findChild("path").readString(), "/var/log/\xEF\xBF\xBD.log");
   // The part of what() that can be converted survives: the bad byte alone is replaced, and the
   // system's text for EIO follows unchanged.
   EXPECT_EQ(value.findChild("exception").findChild("message").readString(),
      std::string("read(\xEF\xBF\xBD): ") + std::system_category().message(EIO));
}

TEST(RateLimiter, TenPerIntervalThenOneNoticeThenSilence) {
   test::LogCapture capture;
   // Ten events per interval of one second. Calls 1 to 10 pass, call 11 is refused and triggers
   // the notice, and calls 12 to 20 are refused silently.
   RateLimiter limiter(10, 1);
   for (int i = 1; i <= 10; ++i) EXPECT_TRUE(limiter.check("noisy-event")) << i;
   EXPECT_FALSE(limiter.check("noisy-event"));
   for (int i = 12; i <= 20; ++i) EXPECT_FALSE(limiter.check("noisy-event")) << i;

   auto notice = capture.only("log-rate-limit-reached");
   auto& value = notice->findChild("v");
   EXPECT_EQ(value.findChild("key").readString(), "noisy-event");
   // The count includes the refused call that caused the notice, hence 11 and not 10.
   EXPECT_EQ(value.findChild("current-count").readInt(), 11);
   double remaining = value.findChild("remaining-interval-seconds").readDouble();
   EXPECT_GT(remaining, 0.0);
   EXPECT_LE(remaining, 1.0);

   // 1100 ms is longer than the one-second interval, so the next check falls into a new one and
   // passes again.
   std::this_thread::sleep_for(std::chrono::milliseconds(1100));
   EXPECT_TRUE(limiter.check("noisy-event"));
}

TEST(RateLimiter, NoticeCarriesTheGivenContext) {
   test::LogCapture capture;
   // With a limit of 0 the very first call is already over it, so one check is enough to produce
   // the notice. Its session and request then come from the context passed in.
   RateLimiter limiter(0, 100);
   LogContext context(5, 6, R"({"c":1})");
   EXPECT_FALSE(limiter.check("never", &context));
   auto notice = capture.only("log-rate-limit-reached");
   EXPECT_EQ(notice->findChild("sess").readString(), "5");
   EXPECT_EQ(notice->findChild("req").readString(), "6");
}

}
