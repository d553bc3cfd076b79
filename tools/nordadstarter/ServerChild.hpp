// The server as the starter's child: started with the starter's arguments, standard streams, environment
// and directory; killed when the starter ends; sent the starter's SIGTERM and SIGINT.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace norda::starter {

// Thrown with the errno of the call that failed; the caller turns it into the starter's message.
struct StartError {
   int error;
};

class ServerChild {
   public:
   // Blocks SIGTERM, SIGINT and SIGCHLD and returns a signal descriptor that takes them from here on,
   // so that none ends the starter while the server runs. Throws StartError.
   static int takeOverSignals();
   // Makes the starter the reaper of whatever the server leaves behind. Throws StartError.
   static void becomeSubreaper();

   // Starts the program at path with the argument vector (element 0 is the path). The child gets
   // SIGKILL when the starter ends (the job that ends with its owner), the signal mask the starter
   // had, and writes the message of a failed hand-over to the job itself. Throws StartError with
   // the errno of fork() or of the exec.
   ServerChild(const std::string& path, const std::vector<std::string>& arguments);

   // Waits for the server's end, forwarding SIGTERM, and SIGINT sent by a process (a terminal's
   // SIGINT reaches the server itself), and reaping every child meanwhile; then ends the children
   // left behind. Returns the server's exit code: its status, 128 + the signal that ended it, or -1
   // when its end cannot be read.
   int wait(int signalDescriptor);

   private:
   pid_t pid = -1;
};

}
