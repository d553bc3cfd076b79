// Tests of the password prompt on a pseudo-terminal, the user name and argument quoting.
#include "infra/osdep/Shell.hpp"

#include "infra/osdep/UniqueHandle.hpp"

#include <gtest/gtest.h>

#include <pty.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace norda::osdep {
namespace {

bool echoOn(int descriptor) {
   // Zeroed, so a failed tcgetattr yields a recorded failure and "echo off" instead of an
   // undefined value.
   termios mode{};
   EXPECT_EQ(::tcgetattr(descriptor, &mode), 0);
   return (mode.c_lflag & ECHO) != 0;
}

// Hands out the typed text one character at a time and notes the terminal's echo state each
// time the prompt asks for more.
class TypedInput : public std::streambuf {
   public:
   TypedInput(std::string text, int terminal) : text(std::move(text)), terminal(terminal) {}

   // One entry for each character handed out; none for the end of input.
   std::vector<bool> echoWhileReading;

   protected:
   // The stream calls this only when its get area is used up. An area of one character forces a
   // call for each, so the echo state is sampled throughout the typing and not just once.
   int_type underflow() override {
      if (position == text.size()) return traits_type::eof();
      echoWhileReading.push_back(echoOn(terminal));
      current = text[position++];
      setg(&current, &current, &current + 1);
      return traits_type::to_int_type(current);
   }

   private:
   std::string text;
   size_t position = 0;
   int terminal;
   // The get area points at this member, so it has to outlive the call that fills it.
   char current = 0;
};

class PasswordPromptTest : public ::testing::Test {
   protected:
   // Opens a pseudo-terminal whose slave side serves as the user's terminal. The master side is
   // kept open as well, since closing it would hang up the slave.
   void SetUp() override {
      int master = -1, slave = -1;
      ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      this->master.reset(master);
      this->slave.reset(slave);
      // Echo must be on at the start, or finding it off during the prompt would prove nothing.
      ASSERT_TRUE(echoOn(slave));
   }

   // The typed text comes from the stream and never passes through the terminal, which serves only
   // for switching the echo.
   std::string prompt(const std::string& typed, std::string& shown, std::vector<bool>& echo) {
      TypedInput input(typed, slave.get());
      std::istream in(&input);
      std::ostringstream out;
      std::string password = promptNewPassword(in, out, slave.get());
      shown = out.str();
      echo = input.echoWhileReading;
      return password;
   }

   UniqueHandle master;
   UniqueHandle slave;
};

TEST_F(PasswordPromptTest, MatchingEntriesAreReturnedWithEchoOffWhileTyping) {
   std::string shown;
   std::vector<bool> echo;
   EXPECT_EQ(prompt("s3cret pw\ns3cret pw\n", shown, echo), "s3cret pw");
   // With echo off, the typed newline shows nothing, so the prompt writes a line break itself
   // after each entry.
   EXPECT_EQ(shown, "Enter new password: \nEnter it again: \n");
   // Without a sample, the loop below would pass without checking anything.
   ASSERT_FALSE(echo.empty());
   for (bool on : echo) EXPECT_FALSE(on);
   EXPECT_TRUE(echoOn(slave.get()));
}

TEST_F(PasswordPromptTest, MismatchAsksAgainFromTheFirstPrompt) {
   std::string shown;
   std::vector<bool> echo;
   // "one" and "two" differ, so both are thrown away and a new pair is read; the second round does
   // not reuse an entry.
   EXPECT_EQ(prompt("one\ntwo\nthree\nthree\n", shown, echo), "three");
   EXPECT_EQ(shown,
      "Enter new password: \nEnter it again: \nPasswords didn't match.\n"
      "Enter new password: \nEnter it again: \n");
   EXPECT_TRUE(echoOn(slave.get()));
}

TEST_F(PasswordPromptTest, EndOfInputGivesAnEmptyPassword) {
   std::string shown;
   std::vector<bool> echo;
   // "unfinished" ends without a newline and is the first entry; the second is empty, so they do
   // not match. In the next round both are empty, which counts as a match and ends the loop with
   // an empty password.
   EXPECT_EQ(prompt("unfinished", shown, echo), "");
   EXPECT_EQ(shown, "Enter new password: \nEnter it again: \nPasswords didn't match.\nEnter new password: \nEnter it again: \n");
   EXPECT_TRUE(echoOn(slave.get()));
}

TEST(PasswordPromptWithoutTerminal, StillReadsBothEntries) {
   std::istringstream in("pw\npw\n");
   std::ostringstream out;
   // A pipe has no terminal settings, so the echo cannot be switched. The prompt must carry on
   // regardless.
   int pipeEnds[2];
   ASSERT_EQ(::pipe(pipeEnds), 0);
   UniqueHandle readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
   EXPECT_EQ(promptNewPassword(in, out, readEnd.get()), "pw");
}

TEST(UserName, NamesTheEffectiveUser) {
   std::optional<std::string> name = getCurrentUserName();
   ASSERT_TRUE(name.has_value());
   // The name is looked up again and compared by user id, so the test holds for whichever account
   // runs it.
   passwd* entry = ::getpwnam(name->c_str());
   ASSERT_NE(entry, nullptr);
   EXPECT_EQ(entry->pw_uid, ::geteuid());
}

struct QuoteCase {
   const char* name;
   const char* argument;
   const char* quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* out) { *out << c.argument; }

class QuoteArgument : public ::testing::TestWithParam<QuoteCase> {};

// Compared with the expected text including the enclosing quotes, which are added even if the
// argument has no blanks.
TEST_P(QuoteArgument, EnclosesAndEscapes) { EXPECT_EQ(quoteArgument(GetParam().argument), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(Shell, QuoteArgument,
   ::testing::Values(QuoteCase{"Empty", "", R"("")"},
      QuoteCase{"Blank", "a b", R"("a b")"},
      QuoteCase{"InnerBackslash", R"(a\b)", R"("a\b")"},
      QuoteCase{"TrailingBackslash", R"(a\)", R"("a\\")"},
      QuoteCase{"Quote", R"(a"b)", R"("a\"b")"},
      QuoteCase{"BackslashBeforeQuote", R"(a\"b)", R"("a\\\"b")"},
      QuoteCase{"OnlyBackslashes", R"(\\)", R"("\\\\")"},
      QuoteCase{"TwoBackslashesBeforeQuote", R"(\\")", R"("\\\\\"")"}),
   [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

}
}
