// The two listener proxies and the reading of the callback message they share.
#include "api/ServerProxy.hpp"

#include "api/Secrets.hpp"
#include "infra/net/ConnectionDescriptor.hpp"

#include <cstring>
#include <stdexcept>

namespace nordaapi {

namespace {

using Clock = std::chrono::steady_clock;
// How long a peer that connected may take to send its whole message.
constexpr auto messagePatience = std::chrono::seconds(5);

}

// Makes one attempt to receive the server's call-back. Returns false when nobody connected in
// time, and throws when a peer connected but sent no complete message or the wrong token. In those
// two cases the listener stays open, so the caller can try again and a stray peer doesn't end the
// wait. On success the listener is closed but the connection is kept, as the server runs for as
// long as it is open.
bool IPC_ServerProxy::WaitForDescriptor(int32_t timeoutMs, bool keepListening) {
   if (!HasListener()) return false;
   if (!WaitForListener(timeoutMs)) {
      if (!keepListening) CloseListener();
      return false;
   }
   AcceptConnection();
   // One deadline covers both frames, so the second gets only the time the first left over.
   auto deadline = Clock::now() + messagePatience;
   std::string text = readFrame(deadline);
   // The descriptor text has been read but isn't parsed until the token matches, so a stranger's
   // endpoint is never taken over.
   if (!sameSecret(readFrame(deadline), token)) {
      DropConnection();
      throw std::runtime_error("The peer on the callback connection did not send the token of the started server");
   }
   received = IPC_ConnectionDescriptor::parse(text);
   CloseListener();
   return true;
}

// A frame is one length byte followed by that many bytes: a 32-digit token arrives as the byte 32
// and then the digits. The length is at most 255, so the 256-byte buffer has room for the
// terminator. The returned text ends at the first zero byte.
std::string IPC_ServerProxy::readFrame(Clock::time_point deadline) {
   unsigned char length = 0;
   readExactly(reinterpret_cast<char*>(&length), 1, deadline);
   char buffer[256] = {};
   readExactly(buffer, length, deadline);
   buffer[length] = '\0';
   return std::string(buffer);
}

// Waits for data before each read, with the time left until a fixed deadline, so a peer that sends
// byte by byte can't extend it. A length of 0 returns at once.
void IPC_ServerProxy::readExactly(char* target, size_t length, Clock::time_point deadline) {
   for (size_t got = 0; got < length;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !WaitForData(static_cast<int32_t>(left))) {
         DropConnection();
         throw std::runtime_error("The peer on the callback connection sent no complete message in time");
      }
      // A read may deliver less than asked: with 20 of 32 bytes received, the next one asks for
      // 12.
      got += ReadSome(target + got, length - got);
   }
}

IPC_SocketServerProxy::IPC_SocketServerProxy(uint16_t port, const std::string& host, std::string token)
   : IPC_ServerProxy(std::move(token)), listener(std::make_unique<IPC_Socket>()) {
   listener->Listen(port, host, false, true, true);
}

// Closing happens here because the base destructor runs after this class's listener and connection
// are gone.
IPC_SocketServerProxy::~IPC_SocketServerProxy() { Close(); }

void IPC_SocketServerProxy::Close() {
   CloseListener();
   DropConnection();
}

// Must be called before a call-back succeeds, as that closes the listener. It reports the bound
// address, so a requested port 0 appears as the real port.
std::unique_ptr<IPC_ConnectionDescriptor> IPC_SocketServerProxy::GetListenDescriptor() {
   if (!listener) throw std::logic_error("the callback listener was closed");
   std::string host;
   uint16_t port = 0;
   listener->GetLocalEndpoint(host, port);
   return std::make_unique<IPC_SocketConnectionDescriptor>(host, port);
}

bool IPC_SocketServerProxy::WaitForListener(int32_t timeoutMs) {
   IPC_SocketSet set;
   set.Add(*listener);
   set.Wait(timeoutMs);
   return listener->IsReadable();
}

void IPC_SocketServerProxy::CloseListener() { listener.reset(); }

void IPC_SocketServerProxy::AcceptConnection() { connection = listener->Accept(); }

void IPC_SocketServerProxy::DropConnection() { connection.reset(); }

// Returns false without a connection, which readExactly treats like a timeout.
bool IPC_SocketServerProxy::WaitForData(int32_t timeoutMs) {
   if (!connection) return false;
   IPC_SocketSet set;
   set.Add(*connection);
   return set.Wait(timeoutMs);
}

size_t IPC_SocketServerProxy::ReadSome(char* buffer, size_t length) { return connection->Recv(buffer, length); }

IPC_NamedPipeServerProxy::IPC_NamedPipeServerProxy(const std::string& pipeName, std::string token)
   : IPC_ServerProxy(std::move(token)), listener(std::make_unique<IPC_NamedPipe>()) {
   listener->Listen(pipeName);
}

IPC_NamedPipeServerProxy::~IPC_NamedPipeServerProxy() { Close(); }

void IPC_NamedPipeServerProxy::Close() {
   CloseListener();
   DropConnection();
}

// Like the socket version, this works only while the listener is open.
std::unique_ptr<IPC_ConnectionDescriptor> IPC_NamedPipeServerProxy::GetListenDescriptor() {
   if (!listener) throw std::logic_error("the callback listener was closed");
   return listener->GetDescriptor()->clone();
}

bool IPC_NamedPipeServerProxy::WaitForListener(int32_t timeoutMs) {
   std::set<IPC_NamedPipe*> pipes{listener.get()};
   IPC_NamedPipe::Select(pipes, timeoutMs);
   return true;
}

void IPC_NamedPipeServerProxy::CloseListener() { listener.reset(); }

void IPC_NamedPipeServerProxy::AcceptConnection() {
   // Held locally until the user check passes, so a rejected peer never becomes the current
   // connection.
   auto accepted = listener->Accept();
   if (!accepted->PeerIsSameUser())
      throw std::runtime_error("The peer on the callback connection runs as another user");
   connection = std::move(accepted);
}

void IPC_NamedPipeServerProxy::DropConnection() { connection.reset(); }

bool IPC_NamedPipeServerProxy::WaitForData(int32_t timeoutMs) { return connection && connection->WaitReadable(timeoutMs); }

size_t IPC_NamedPipeServerProxy::ReadSome(char* buffer, size_t length) { return connection->Read(buffer, length); }

// The descriptor's dynamic type picks the proxy. Both constructors start listening, so the
// returned proxy is ready for a server to connect.
std::unique_ptr<IPC_ServerProxy> IPC_CreateServerProxy(const IPC_ConnectionDescriptor& descriptor, std::string token) {
   if (auto* tcp = dynamic_cast<const IPC_SocketConnectionDescriptor*>(&descriptor))
      return std::make_unique<IPC_SocketServerProxy>(tcp->port(), tcp->host(), std::move(token));
   if (auto* pipe = dynamic_cast<const IPC_NamedPipeConnectionDescriptor*>(&descriptor))
      return std::make_unique<IPC_NamedPipeServerProxy>(pipe->pipeName(), std::move(token));
   throw std::range_error("Unknown descriptor type");
}

}
