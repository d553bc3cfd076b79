// Tests of the output buffer that spills to a file descriptor: it keeps up to a flush's worth of bytes, then hands
// every byte to the descriptor (through a pipe whose reader takes them in small pieces), and a failed write raises
// with the bytes kept.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace norda {
namespace {

// Appends the text through the buffer.
void append(std::vector<uint8_t>& buffer, int descriptor, const std::string& text) {
   void* at = RuntimeFunctions::writeToBuffer(&buffer, static_cast<uint64_t>(descriptor), text.size());
   std::memcpy(at, text.data(), text.size());
}

// A pipe whose reader thread takes everything written to it in pieces of 1000 bytes until the writing end closes,
// which the end of the object does on every path, before it waits for the reader.
struct DrainedPipe {
   DrainedPipe() {
      if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
      reader = std::thread([this] {
         char piece[1000];
         ssize_t n;
         while ((n = ::read(ends[0], piece, sizeof piece)) > 0) received.append(piece, static_cast<size_t>(n));
      });
   }
   ~DrainedPipe() {
      finish();
      ::close(ends[0]);
   }
   // Closes the writing end and waits for the reader: everything written is received then.
   const std::string& finish() {
      if (ends[1] >= 0) ::close(ends[1]);
      ends[1] = -1;
      if (reader.joinable()) reader.join();
      return received;
   }
   int ends[2] = {-1, -1};
   std::string received;
   std::thread reader;
};

TEST(WriteToBufferTest, AFullBufferGoesToTheDescriptorWhole) {
   DrainedPipe pipe;
   const int descriptor = pipe.ends[1];
   std::vector<uint8_t> buffer;
   const std::string first(RuntimeFunctions::flushedBufferSize, 'a');
   append(buffer, descriptor, first);
   // Exactly a flush's worth stays.
   append(buffer, descriptor, "b");
   EXPECT_EQ(buffer.size(), first.size() + 1);
   // One byte more, and the next reservation sends everything first.
   void* at = RuntimeFunctions::writeToBuffer(&buffer, static_cast<uint64_t>(descriptor), 3);
   EXPECT_EQ(at, buffer.data());
   EXPECT_EQ(buffer, std::vector<uint8_t>(3, 0));
   EXPECT_EQ(pipe.finish(), first + "b");
}

TEST(WriteToBufferTest, AFailedWriteRaisesAndKeepsTheBytes) {
   int ends[2];
   ASSERT_EQ(::pipe(ends), 0);
   ::close(ends[0]);
   std::vector<uint8_t> buffer(RuntimeFunctions::flushedBufferSize + 1, 'x');
   // Without a reader the write fails (EPIPE, with SIGPIPE ignored for the test).
   auto previous = ::signal(SIGPIPE, SIG_IGN);
   try {
      RuntimeFunctions::writeToBuffer(&buffer, static_cast<uint64_t>(ends[1]), 1);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "58030");
   }
   ::signal(SIGPIPE, previous);
   ::close(ends[1]);
   EXPECT_EQ(buffer.size(), RuntimeFunctions::flushedBufferSize + 1);
}

TEST(WriteToBufferTest, AReservationOfFourGigabytesIsRefused) {
   std::vector<uint8_t> buffer{1, 2};
   EXPECT_THROW(RuntimeFunctions::writeToBuffer(&buffer, 1, uint64_t{1} << 32), RuntimeException);
   EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2}));
}

}
}
