// Draining the server's output pipes.
#include "api/OutputCapture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace nordaapi {

namespace {

void makePipe(norda::osdep::UniqueHandle& readEnd, norda::osdep::UniqueHandle& writeEnd) {
   int ends[2];
   if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2()");
   readEnd = norda::osdep::UniqueHandle(ends[0]);
   writeEnd = norda::osdep::UniqueHandle(ends[1]);
}

void keepTail(std::string& kept, const char* bytes, size_t count, size_t limit) {
   kept.append(bytes, count);
   if (kept.size() > limit) kept.erase(0, kept.size() - limit);
}

}

OutputCapture::OutputCapture() {
   makePipe(stdoutRead, stdoutWrite);
   makePipe(stderrRead, stderrWrite);
   makePipe(wakeRead, wakeWrite);
   reader = std::thread([this] { drain(); });
}

OutputCapture::~OutputCapture() {
   char byte = 0;
   while (::write(wakeWrite.get(), &byte, 1) < 0 && errno == EINTR) {
   }
   if (reader.joinable()) reader.join();
}

void OutputCapture::closeWriteEnds() {
   stdoutWrite.reset();
   stderrWrite.reset();
}

void OutputCapture::drain() {
   pollfd entries[3] = {{stdoutRead.get(), POLLIN, 0}, {stderrRead.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
   std::string* texts[2] = {&stdoutText, &stderrText};
   char buffer[1024];
   while (entries[0].fd >= 0 || entries[1].fd >= 0) {
      if (::poll(entries, 3, -1) < 0) {
         if (errno == EINTR) continue;
         return;
      }
      if (entries[2].revents) return;
      for (int i = 0; i < 2; ++i) {
         if (entries[i].fd < 0 || !entries[i].revents) continue;
         ssize_t count = ::read(entries[i].fd, buffer, sizeof(buffer));
         if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
         if (count <= 0) {
            // A negative descriptor is skipped by poll.
            entries[i].fd = -1;
            continue;
         }
         std::lock_guard lock(mutex);
         keepTail(*texts[i], buffer, static_cast<size_t>(count), keptBytes);
      }
   }
}

std::string OutputCapture::text() {
   std::lock_guard lock(mutex);
   std::string result;
   if (!stdoutText.empty()) result += "Child process' stdout:\n" + stdoutText + "\n";
   if (!stderrText.empty()) result += "Child process' stderr:\n" + stderrText + "\n";
   return result;
}

}
