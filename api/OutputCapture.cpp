// Draining the server's output pipes on an event loop of their own.
#include "api/OutputCapture.hpp"

#include <boost/asio/buffer.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace nordaapi {

namespace {

void makePipe(boost::asio::posix::stream_descriptor& readEnd, norda::osdep::UniqueHandle& writeEnd) {
   int ends[2];
   if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2()");
   writeEnd = norda::osdep::UniqueHandle(ends[1]);
   boost::system::error_code error;
   readEnd.assign(ends[0], error);
   if (error) {
      ::close(ends[0]);
      throw std::system_error(error, "assign");
   }
}

void keepTail(std::string& kept, const char* bytes, size_t count, size_t limit) {
   kept.append(bytes, count);
   if (kept.size() > limit) kept.erase(0, kept.size() - limit);
}

}

OutputCapture::OutputCapture() {
   makePipe(stdoutStream.readEnd, stdoutWrite);
   makePipe(stderrStream.readEnd, stderrWrite);
   readNext(stdoutStream);
   readNext(stderrStream);
   reader = std::thread([this] { loop.run(); });
}

OutputCapture::~OutputCapture() {
   loop.stop();
   if (reader.joinable()) reader.join();
}

void OutputCapture::closeWriteEnds() {
   stdoutWrite.reset();
   stderrWrite.reset();
}

void OutputCapture::readNext(Stream& stream) {
   stream.readEnd.async_read_some(boost::asio::buffer(stream.buffer),
      [this, &stream](const boost::system::error_code& error, size_t count) {
         // Any error, the end of the stream included, ends this stream's reading.
         if (error) return;
         {
            std::lock_guard lock(mutex);
            keepTail(stream.kept, stream.buffer.data(), count, keptBytes);
         }
         readNext(stream);
      });
}

std::string OutputCapture::text() {
   std::lock_guard lock(mutex);
   std::string result;
   if (!stdoutStream.kept.empty()) result += "Child process' stdout:\n" + stdoutStream.kept + "\n";
   if (!stderrStream.kept.empty()) result += "Child process' stderr:\n" + stderrStream.kept + "\n";
   return result;
}

}
