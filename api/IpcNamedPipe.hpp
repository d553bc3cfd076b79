// The serving end of a named pipe: the Unix-domain socket that the pipe name maps to.
#pragma once

#include "api/IpcSocket.hpp"
#include "infra/net/ConnectionDescriptor.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>

namespace nordaapi {

class IPC_NamedPipe {
   public:
   // The peer has closed its end.
   class pipe_closed : public std::exception {
      public:
      const char* what() const noexcept override;
   };

   IPC_NamedPipe() = default;
   ~IPC_NamedPipe();
   IPC_NamedPipe(const IPC_NamedPipe&) = delete;
   IPC_NamedPipe& operator=(const IPC_NamedPipe&) = delete;

   // The name "auto" becomes a fresh {GUID} name.
   void SetDescriptor(const std::string& host, const std::string& name);
   // Creates the pipe on this machine; std::system_error
   // "IPC_NamedPipe::Listen(CreateNamedPipe)" when it cannot be made.
   void Listen(const std::string& name);
   // Waits for the next client; the listener stays.
   std::unique_ptr<IPC_NamedPipe> Accept();
   // At least one byte, at most length.
   size_t Read(void* buffer, size_t length);
   // 0: no limit. True when a read would not block.
   bool WaitReadable(int32_t timeoutMs);
   // Waits until a client connects to one of the pipes, which then is the set's only member.
   // A time-out of 0 (or less) waits without limit; std::runtime_error
   // "IPC_NamedPipe::Select(WaitForMultipleObjects): Timeout" when it ends first.
   static void Select(std::set<IPC_NamedPipe*>& pipes, int32_t timeoutMs);
   // The object can listen again afterwards.
   void Close();

   // Null before SetDescriptor.
   const IPC_NamedPipeConnectionDescriptor* GetDescriptor() const { return descriptor.get(); }
   // Whether the client runs as the user of this process.
   bool PeerIsSameUser();

   private:
   std::unique_ptr<IPC_NamedPipeConnectionDescriptor> descriptor;
   std::unique_ptr<IPC_Socket> socket;
   // The socket file that the listening pipe made and removes again.
   std::string boundPath;
};

}
