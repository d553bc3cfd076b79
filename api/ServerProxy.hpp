// The endpoint on which a started server calls back with its listen descriptor, and the held
// connection whose end is the server's signal to stop.
#pragma once

#include "api/IpcNamedPipe.hpp"
#include "api/IpcSocket.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class IPC_ConnectionDescriptor;

namespace nordaapi {

// Listens for the server's one connection, reads its callback message (a byte N, then N bytes
// holding the descriptor text up to the first zero byte) and holds the connection. The started
// server proves itself with the token it was given: a frame of the same form after the
// descriptor. A peer that sends a wrong token, or no complete message within a few seconds, is
// dropped; a named-pipe peer must also be of this user.
class IPC_ServerProxy {
   public:
   virtual ~IPC_ServerProxy() = default;
   IPC_ServerProxy(const IPC_ServerProxy&) = delete;
   IPC_ServerProxy& operator=(const IPC_ServerProxy&) = delete;

   // The time-out in milliseconds: 0 waits without limit, a negative one only looks (the pipe
   // kind waits without limit then, and raises its time-out error instead of returning false).
   // False at once when the listener is gone; without keepListening, an attempt without a peer
   // closes it. Failures of the accept or the reading propagate.
   bool WaitForDescriptor(int32_t timeoutMs, bool keepListening);
   // Closes the listener and the held connection; the received descriptor stays.
   virtual void Close() = 0;
   // Where a peer reaches the listener: the bound port, or the generated pipe name. Needs the
   // listener.
   virtual std::unique_ptr<IPC_ConnectionDescriptor> GetListenDescriptor() = 0;
   // Null until a message was read.
   const IPC_ConnectionDescriptor* GetReceivedDescriptor() const { return received.get(); }

   protected:
   explicit IPC_ServerProxy(std::string token) : token(std::move(token)) {}

   virtual bool HasListener() const = 0;
   virtual bool WaitForListener(int32_t timeoutMs) = 0;
   virtual void CloseListener() = 0;
   // Replaces any connection held before.
   virtual void AcceptConnection() = 0;
   virtual void DropConnection() = 0;
   // False when nothing can be read within timeoutMs (positive).
   virtual bool WaitForData(int32_t timeoutMs) = 0;
   virtual size_t ReadSome(char* buffer, size_t length) = 0;

   private:
   void readExactly(char* target, size_t length, std::chrono::steady_clock::time_point deadline);
   // One frame's text; the caller's buffer holds up to 255 bytes and a zero byte.
   std::string readFrame(std::chrono::steady_clock::time_point deadline);

   std::string token;
   std::unique_ptr<IPC_ConnectionDescriptor> received;
};

class IPC_SocketServerProxy final : public IPC_ServerProxy {
   public:
   // Listens on the loopback of host (port 0: a free one).
   IPC_SocketServerProxy(uint16_t port, const std::string& host, std::string token);
   ~IPC_SocketServerProxy() override;

   void Close() override;
   std::unique_ptr<IPC_ConnectionDescriptor> GetListenDescriptor() override;

   private:
   bool HasListener() const override { return listener != nullptr; }
   bool WaitForListener(int32_t timeoutMs) override;
   void CloseListener() override;
   void AcceptConnection() override;
   void DropConnection() override;
   bool WaitForData(int32_t timeoutMs) override;
   size_t ReadSome(char* buffer, size_t length) override;

   std::unique_ptr<IPC_Socket> listener;
   std::unique_ptr<IPC_Socket> connection;
};

class IPC_NamedPipeServerProxy final : public IPC_ServerProxy {
   public:
   // The pipe is made on this machine; "auto" gets a generated name.
   IPC_NamedPipeServerProxy(const std::string& pipeName, std::string token);
   ~IPC_NamedPipeServerProxy() override;

   void Close() override;
   std::unique_ptr<IPC_ConnectionDescriptor> GetListenDescriptor() override;

   private:
   bool HasListener() const override { return listener != nullptr; }
   bool WaitForListener(int32_t timeoutMs) override;
   void CloseListener() override;
   void AcceptConnection() override;
   void DropConnection() override;
   bool WaitForData(int32_t timeoutMs) override;
   size_t ReadSome(char* buffer, size_t length) override;

   std::unique_ptr<IPC_NamedPipe> listener;
   std::unique_ptr<IPC_NamedPipe> connection;
};

// The proxy for a TCP or named-pipe descriptor; std::range_error "Unknown descriptor type" for others.
std::unique_ptr<IPC_ServerProxy> IPC_CreateServerProxy(const IPC_ConnectionDescriptor& descriptor, std::string token);

}
