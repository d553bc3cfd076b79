// Named pipes over Unix-domain sockets: the name-to-path mapping, exclusive listeners and owner-only peers.
#include "infra/net/NamedPipe.hpp"

#include "infra/net/SystemErrors.hpp"
#include "infra/osdep/UniqueHandle.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace norda {

Setting<bool> namedPipesAllowAllUsers(SettingOptions::Public, "named_pipes_allow_all_users",
   "Allow all users to access named pipes?", false);

using boost::asio::local::stream_protocol;

namespace {

[[noreturn]] void throwCode(std::errc code, const std::string& what) {
   throw std::system_error(std::make_error_code(code), what);
}

std::string runtimeDirectory() {
   const char* base = std::getenv("XDG_RUNTIME_DIR");
   std::string directory = (base && base[0] == '/') ? std::string(base) + "/norda" : "/tmp/norda-" + std::to_string(geteuid());
   if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) net::throwErrno(("mkdir(" + directory + ")").c_str());
   struct stat info {};
   if (::lstat(directory.c_str(), &info) != 0) net::throwErrno(("lstat(" + directory + ")").c_str());
   // lstat does not follow a symlink, so a link planted in place of the directory fails here.
   if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
      throwCode(std::errc::permission_denied, "namedPipeSocketPath(): unsafe runtime directory " + directory);
   return directory;
}

bool keptByte(unsigned char c, bool leading) {
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          (c == '.' && !leading);
}

// The lock file that makes the first instance of a name exclusive across processes; its owner
// removes it while still holding the lock. A file so removed between this open and this flock
// would be a second lock of the name, so the lock counts only when the path still names the
// locked file; otherwise the new file is tried. A file left by an ended process is simply taken.
osdep::UniqueHandle lockName(const std::string& lockPath) {
   // Each retry follows a removal by another owner; this many in a row means the name is busy.
   constexpr int attempts = 16;
   for (int attempt = 0; attempt < attempts; ++attempt) {
      osdep::UniqueHandle lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (!lock) net::throwErrno("NamedPipe::create(): open()");
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
         if (errno == EWOULDBLOCK) throwCode(std::errc::device_or_resource_busy, "NamedPipe::create(): flock()");
         net::throwErrno("NamedPipe::create(): flock()");
      }
      struct stat locked {}, named {};
      if (::fstat(lock.get(), &locked) != 0) net::throwErrno("NamedPipe::create(): fstat()");
      if (::lstat(lockPath.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
         return lock;
   }
   throwCode(std::errc::device_or_resource_busy, "NamedPipe::create(): lock file keeps being replaced");
}

bool isOwnUser(stream_protocol::socket& socket) {
   ucred credentials{};
   socklen_t length = sizeof(credentials);
   if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
   return credentials.uid == geteuid();
}

}

std::string namedPipeSocketPath(std::string_view pipeName) {
   if (pipeName.empty()) throwCode(std::errc::invalid_argument, "namedPipeSocketPath(): empty pipe name");
   std::string path = runtimeDirectory() + "/";
   static constexpr char hex[] = "0123456789ABCDEF";
   for (size_t i = 0; i < pipeName.size(); ++i) {
      auto c = static_cast<unsigned char>(pipeName[i]);
      if (keptByte(c, i == 0)) {
         path.push_back(static_cast<char>(c));
      } else {
         path.push_back('%');
         path.push_back(hex[c >> 4]);
         path.push_back(hex[c & 15]);
      }
   }
   path += ".sock";
   // The lock file beside it is five bytes longer and must fit as well.
   if (path.size() + 5 >= sizeof(sockaddr_un::sun_path))
      throwCode(std::errc::filename_too_long, "namedPipeSocketPath(): path too long for " + path);
   return path;
}

// The listening socket of one name, shared by the server instances that wait on it. It holds the
// name's lock for its whole life and leaves neither the socket file nor the lock file behind.
struct NamedPipe::Listener {
   Listener(boost::asio::io_context& context, std::string path)
      : acceptor(context), path(std::move(path)), lockPath(this->path + ".lock"), lock(lockName(lockPath)) {}
   ~Listener() {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      ::unlink(path.c_str());
      // Removed before the lock is let go (lock is destroyed after this body).
      ::unlink(lockPath.c_str());
   }

   stream_protocol::acceptor acceptor;
   std::string path;
   std::string lockPath;
   osdep::UniqueHandle lock;
};

struct NamedPipe::Impl {
   Impl(boost::asio::io_context& context, std::string name) : context(context), name(std::move(name)), socket(context) {}
   ~Impl() {
      // Another instance may still hold the listener; this one's accept must end all the same.
      boost::system::error_code ignored;
      if (acceptPending && listener) listener->acceptor.cancel(ignored);
   }

   boost::asio::io_context& context;
   std::string name;
   stream_protocol::socket socket;
   // Set while this is a server instance that has not been handed to its communicator.
   std::shared_ptr<Listener> listener;
   bool acceptPending = false;
   bool allowAllUsers = false;
};

namespace {

// The listeners of this process by socket path.
std::mutex listenersMutex;
std::map<std::string, std::weak_ptr<NamedPipe::Listener>> listeners;

void startAccept(const std::shared_ptr<NamedPipe::Impl>& impl, std::function<void(const std::error_code&)> handler) {
   impl->acceptPending = true;
   std::weak_ptr<NamedPipe::Impl> weak = impl;
   impl->listener->acceptor.async_accept(impl->context,
      [weak, handler = std::move(handler)](const boost::system::error_code& error, stream_protocol::socket peer) mutable {
         auto impl = weak.lock();
         if (!impl) {
            handler(error ? static_cast<std::error_code>(error) : std::make_error_code(std::errc::operation_canceled));
            return;
         }
         impl->acceptPending = false;
         if (!error && !impl->allowAllUsers && !isOwnUser(peer)) {
            {
               logging::Log log(logging::Level::warning, "named-pipe-client-rejected");
               if (log.active) {
                  log.writer().objectEntry("pipe-name");
                  log.writer().stringValue(impl->name);
               }
            }
            boost::system::error_code ignored;
            peer.close(ignored);
            if (impl->listener && impl->listener->acceptor.is_open()) {
               startAccept(impl, std::move(handler));
               return;
            }
            handler(std::make_error_code(std::errc::operation_canceled));
            return;
         }
         if (!error) impl->socket = std::move(peer);
         handler(error);
      });
}

}

NamedPipe::NamedPipe() noexcept = default;
NamedPipe::NamedPipe(std::shared_ptr<Impl> impl) noexcept : impl(std::move(impl)) {}
NamedPipe::NamedPipe(NamedPipe&& other) noexcept = default;

NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept {
   if (this != &other) {
      NamedPipe discarded(std::move(*this));
      impl = std::move(other.impl);
   }
   return *this;
}

NamedPipe::~NamedPipe() {
   if (is_open()) {
      try {
         close();
      } catch (const std::system_error&) {
         // Destruction frees the descriptor in any case.
      }
   }
}

NamedPipe NamedPipe::createServer(boost::asio::io_context& context, const std::string& name, bool first) {
   std::string path = namedPipeSocketPath(name);
   auto impl = std::make_shared<Impl>(context, name);
   impl->allowAllUsers = namedPipesAllowAllUsers.get();
   std::lock_guard<std::mutex> guard(listenersMutex);
   auto found = listeners.find(path);
   if (found != listeners.end()) {
      if (auto existing = found->second.lock()) {
         if (first) throwCode(std::errc::device_or_resource_busy, "NamedPipe::create(): name in use");
         impl->listener = std::move(existing);
         return NamedPipe(std::move(impl));
      }
   }
   auto listener = std::make_shared<Listener>(context, path);
   // Holding the lock, a socket file left there can only be a stale one of an ended process.
   ::unlink(path.c_str());
   boost::system::error_code error;
   listener->acceptor.open(stream_protocol(), error);
   if (error) net::throwSystemError(error, "NamedPipe::create(): acceptor::open()");
   listener->acceptor.bind(stream_protocol::endpoint(path), error);
   if (error) net::throwSystemError(error, "NamedPipe::create(): acceptor::bind()");
   if (::chmod(path.c_str(), impl->allowAllUsers ? 0666 : 0600) != 0) net::throwErrno("NamedPipe::create(): chmod()");
   listener->acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
   if (error) net::throwSystemError(error, "NamedPipe::create(): acceptor::listen()");
   listeners[path] = listener;
   impl->listener = std::move(listener);
   return NamedPipe(std::move(impl));
}

NamedPipe NamedPipe::create(boost::asio::io_context& context, const std::string& name) {
   return createServer(context, name, true);
}

NamedPipe NamedPipe::createInstance(boost::asio::io_context& context, const std::string& name) {
   return createServer(context, name, false);
}

NamedPipe NamedPipe::clone() const {
   if (!impl) throwCode(std::errc::invalid_argument, "NamedPipe::clone()");
   return createInstance(impl->context, impl->name);
}

NamedPipe NamedPipe::connect(boost::asio::io_context& context, const std::string& name) {
   std::string path = namedPipeSocketPath(name);
   auto impl = std::make_shared<Impl>(context, name);
   boost::system::error_code error;
   impl->socket.connect(stream_protocol::endpoint(path), error);
   if (error) net::throwSystemError(error, "NamedPipe::connect(): connect()");
   return NamedPipe(std::move(impl));
}

void NamedPipe::async_accept(std::function<void(const std::error_code&)> handler) {
   if (!impl || !impl->listener || !impl->listener->acceptor.is_open() || impl->socket.is_open())
      throwCode(std::errc::invalid_argument, "NamedPipe::async_accept()");
   startAccept(impl, std::move(handler));
}

void NamedPipe::cancel() {
   if (!impl) throwCode(std::errc::invalid_argument, "NamedPipe::cancel()");
   boost::system::error_code error;
   if (impl->socket.is_open())
      impl->socket.cancel(error);
   else if (impl->listener && impl->acceptPending)
      impl->listener->acceptor.cancel(error);
   else if (!impl->listener)
      error = boost::asio::error::bad_descriptor;
   if (error) net::throwSystemError(error, "NamedPipe::cancel()");
}

void NamedPipe::close() {
   if (!is_open()) throwCode(std::errc::invalid_argument, "NamedPipe::close()");
   boost::system::error_code error;
   if (impl->listener) {
      if (impl->acceptPending) impl->listener->acceptor.cancel(error);
      impl->listener.reset();
   }
   if (impl->socket.is_open()) impl->socket.close(error);
   if (error) net::throwSystemError(error, "NamedPipe::close()");
}

bool NamedPipe::is_open() const {
   return impl && (impl->socket.is_open() || impl->listener);
}

const std::string& NamedPipe::name() const {
   static const std::string empty;
   return impl ? impl->name : empty;
}

stream_protocol::socket& NamedPipe::handle() {
   return impl->socket;
}

boost::asio::io_context& NamedPipe::getIoContext() const {
   return impl->context;
}

void NamedPipe::detachListener() {
   if (impl && impl->socket.is_open()) impl->listener.reset();
}

}
