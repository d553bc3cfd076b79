// Local named pipes, carried by Unix-domain stream sockets in a private per-user directory.
#pragma once

#include "infra/util/Setting.hpp"

#include <boost/asio/local/stream_protocol.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace boost::asio {
class io_context;
}

namespace norda {

extern Setting<bool> namedPipesAllowAllUsers; // named_pipes_allow_all_users

// The socket file that serves a pipe name: in $XDG_RUNTIME_DIR/norda, or /tmp/norda-<uid> without
// that variable; the directory is created with mode 0700 and refused (std::system_error,
// permission denied) unless it is a real directory owned by the effective user and closed to
// everybody else. Bytes of the name other than letters, digits, '-', '_' and non-leading '.'
// are written as %XX, so that no name leaves the directory. An empty name, or a path too long
// for a socket address, throws std::system_error. Server and clients share this one mapping.
std::string namedPipeSocketPath(std::string_view pipeName);

// One end of a local pipe on an I/O context. A server instance waits for one client on the
// pipe's listening socket, which all server instances of a name in this process share; the
// first instance takes the name exclusively, also against other processes, with a lock file
// beside the socket file ("<socket>.lock"); both files go when the name's listening socket
// closes, and files an ended process left behind are taken over. Unless
// named_pipes_allow_all_users is set, the socket file is private to the user and a peer of
// another user is dropped at accept. Move-only; empty after a move. Failures throw
// std::system_error naming the call.
class NamedPipe {
   public:
   NamedPipe() noexcept;
   NamedPipe(NamedPipe&& other) noexcept;
   NamedPipe& operator=(NamedPipe&& other) noexcept;
   // Closes an open pipe, ignoring errors.
   ~NamedPipe();

   // The first server instance; a name already served (here or by another process) throws
   // std::errc::device_or_resource_busy.
   static NamedPipe create(boost::asio::io_context& context, const std::string& name);
   // A further server instance of a name this process serves; otherwise as create.
   static NamedPipe createInstance(boost::asio::io_context& context, const std::string& name);
   // A further server instance of this pipe's name; empty throws std::errc::invalid_argument.
   NamedPipe clone() const;
   // The client end; fails at once when nobody serves the name.
   static NamedPipe connect(boost::asio::io_context& context, const std::string& name);

   // Waits for a client on a server instance; the handler runs once on a thread of the I/O
   // context, never inside this call. Empty or closed throws std::errc::invalid_argument.
   void async_accept(std::function<void(const std::error_code&)> handler);
   // Outstanding operations complete with the operation-aborted error.
   void cancel();
   void close();
   bool is_open() const;
   // Empty for an empty pipe.
   const std::string& name() const;
   // The connected socket; the pipe must not be empty.
   boost::asio::local::stream_protocol::socket& handle();
   boost::asio::io_context& getIoContext() const;
   // A connected server instance stops keeping the name served, so that the name closes when
   // its last waiting instance does; the communicator of the connection calls it.
   void detachListener();

   struct Listener;
   struct Impl;

   private:
   explicit NamedPipe(std::shared_ptr<Impl> impl) noexcept;
   static NamedPipe createServer(boost::asio::io_context& context, const std::string& name, bool first);

   std::shared_ptr<Impl> impl;
};

}
