// The standard output and error of a started server, drained on a reader thread into bounded buffers.
#pragma once

#include "infra/osdep/UniqueHandle.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <array>

#include <mutex>
#include <string>
#include <thread>

namespace nordaapi {

// The reader keeps reading until the server closes both streams, so a full pipe never blocks
// the server; only the most recent 16384 bytes of each stream are kept.
class OutputCapture {
   public:
   static constexpr size_t keptBytes = 16384;

   // Throws std::system_error when a pipe or the thread cannot be made.
   OutputCapture();
   // Stops the loop and joins the reader.
   ~OutputCapture();
   OutputCapture(const OutputCapture&) = delete;
   OutputCapture& operator=(const OutputCapture&) = delete;

   // For the child: its standard output and error. The parent closes them once the child runs.
   int stdoutWriteEnd() const { return stdoutWrite.get(); }
   int stderrWriteEnd() const { return stderrWrite.get(); }
   void closeWriteEnds();

   // "Child process' stdout:\n" + bytes + "\n", then the same for stderr; nonempty streams only.
   std::string text();

   private:
   // One stream: its pipe's read end on the loop, the read buffer and what was kept.
   struct Stream {
      explicit Stream(boost::asio::io_context& loop) : readEnd(loop) {}
      boost::asio::posix::stream_descriptor readEnd;
      std::array<char, 1024> buffer;
      std::string kept;
   };
   void readNext(Stream& stream);

   // The reader thread runs the loop until both streams have ended.
   boost::asio::io_context loop;
   Stream stdoutStream{loop}, stderrStream{loop};
   norda::osdep::UniqueHandle stdoutWrite, stderrWrite;
   std::mutex mutex;
   std::thread reader;
};

}
