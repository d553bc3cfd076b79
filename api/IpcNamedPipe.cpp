// Named pipes on the Unix-domain sockets of the server's pipe-name mapping.
#include "api/IpcNamedPipe.hpp"

#include "api/Secrets.hpp"

#include <boost/system/system_error.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace nordaapi {

const char* IPC_NamedPipe::pipe_closed::what() const noexcept { return std::strerror(EPIPE); }

IPC_NamedPipe::~IPC_NamedPipe() {
   try {
      Close();
   } catch (const std::exception&) {
      // The descriptor is gone whatever closing reported.
   }
}

void IPC_NamedPipe::SetDescriptor(const std::string& host, const std::string& name) {
   descriptor = std::make_unique<IPC_NamedPipeConnectionDescriptor>(host, name == "auto" ? randomGuidText() : name);
}

void IPC_NamedPipe::Listen(const std::string& name) {
   Close();
   SetDescriptor(".", name);
   auto listener = std::make_unique<IPC_Socket>();
   std::string path;
   try {
      path = descriptor->pipePath();
      listener->ListenLocal(path);
   } catch (const boost::system::system_error& failure) {
      throw std::system_error(std::error_code(failure.code()), "IPC_NamedPipe::Listen(CreateNamedPipe)");
   }
   socket = std::move(listener);
   boundPath = path;
}

std::unique_ptr<IPC_NamedPipe> IPC_NamedPipe::Accept() {
   if (!socket) throw std::runtime_error("socket not listening (socket::accept)");
   auto accepted = std::make_unique<IPC_NamedPipe>();
   accepted->socket = socket->Accept();
   accepted->descriptor = std::make_unique<IPC_NamedPipeConnectionDescriptor>(*descriptor);
   return accepted;
}

size_t IPC_NamedPipe::Read(void* buffer, size_t length) {
   if (!socket) throw pipe_closed();
   try {
      return socket->Recv(buffer, std::min<size_t>(length, UINT32_MAX));
   } catch (const IPC_Socket::socket_closed&) {
      throw pipe_closed();
   }
}

bool IPC_NamedPipe::WaitReadable(int32_t timeoutMs) {
   if (!socket) return false;
   IPC_SocketSet set;
   set.Add(*socket);
   return set.Wait(timeoutMs);
}

void IPC_NamedPipe::Select(std::set<IPC_NamedPipe*>& pipes, int32_t timeoutMs) {
   IPC_SocketSet set;
   for (IPC_NamedPipe* pipe : pipes)
      if (pipe->socket) set.Add(*pipe->socket);
   if (set.Members().empty())
      throw std::system_error(std::make_error_code(std::errc::invalid_argument),
         "IPC_NamedPipe::Select(WaitForMultipleObjects)");
   if (set.Wait(timeoutMs <= 0 ? 0 : timeoutMs))
      for (IPC_NamedPipe* pipe : pipes)
         if (pipe->socket && pipe->socket->IsReadable()) {
            pipes = {pipe};
            return;
         }
   throw std::runtime_error("IPC_NamedPipe::Select(WaitForMultipleObjects): Timeout");
}

void IPC_NamedPipe::Close() {
   std::unique_ptr<IPC_Socket> closing = std::move(socket);
   if (!boundPath.empty()) ::unlink(boundPath.c_str());
   boundPath.clear();
   if (closing) closing->Close();
}

bool IPC_NamedPipe::PeerIsSameUser() {
   auto user = socket ? socket->PeerUserId() : std::nullopt;
   return user && *user == ::geteuid();
}

}
