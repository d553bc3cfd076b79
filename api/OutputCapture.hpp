// The standard output and error of a started server, drained on a reader thread into bounded buffers.
#pragma once

#include "infra/osdep/UniqueHandle.hpp"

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
   // Joins the reader after closing the read ends.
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
   void drain();

   norda::osdep::UniqueHandle stdoutRead, stdoutWrite, stderrRead, stderrWrite;
   // Written to end the reader early.
   norda::osdep::UniqueHandle wakeRead, wakeWrite;
   std::mutex mutex;
   std::string stdoutText, stderrText;
   std::thread reader;
};

}
