// Writes the server's own process dumps: description, mappings and memory sections.
#include "infra/osdep/CrashDump.hpp"

#include "infra/osdep/File.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace norda {

namespace {

// Writes a dump of the running process from inside it, using /proc for threads and mappings and
// system calls for memory. writeCrashDump first gathers the thread states and both mapping lists,
// then lets DumpWriter stream the header, the description, the mappings and the memory sections to
// the descriptor in that order. Nothing is written back or patched later, so a section's size must
// be known before its content, and memory that cannot be read is replaced by zeros of the same
// length. The kind decides only which memory follows the first two sections.
constexpr uint32_t formatVersion = 1;
constexpr uint32_t descriptionSection = 1;
constexpr uint32_t mappingsSection = 2;
constexpr uint32_t memorySection = 3;
constexpr uint64_t stackBytesAbove = 256 * 1024;
constexpr uint64_t redZoneBytes = 128;
constexpr uint64_t pageSize = 4096;

// Sixteen digits are enough for any 64-bit value, and to_chars adds no terminator; 0 gives "0".
std::string hex(uint64_t value) {
   char digits[16];
   auto end = std::to_chars(digits, digits + sizeof(digits), value, 16).ptr;
   return std::string(digits, end);
}

// Reads to the end of the stream instead of asking for a size, since files in /proc report 0. A
// file that cannot be opened gives an empty text.
std::string readWholeFile(const char* path) {
   std::ifstream in(path, std::ios::binary);
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
}

// An address range with end exclusive, as the kernel prints it.
struct Mapping {
   uint64_t begin;
   uint64_t end;
   bool dumpedInFull;
   // Marked to stay out of every dump; no kind of dump holds a byte of it.
   bool excluded;
};

// The mappings of /proc/self/smaps: a header line per mapping as in /proc/self/maps, then its
// fields, among them "VmFlags:", where "dd" marks memory excluded from dumps (secrets).
std::vector<Mapping> parseMappings(const std::string& smaps) {
   std::vector<Mapping> mappings;
   std::istringstream lines(smaps);
   for (std::string line; std::getline(lines, line);) {
      // The flags line comes after its mapping's header line, so it applies to the mapping added
      // last.
      if (line.starts_with("VmFlags:")) {
         std::istringstream flags(line.substr(8));
         for (std::string flag; flags >> flag;)
            if (flag == "dd" && !mappings.empty()) mappings.back().excluded = true;
         continue;
      }
      unsigned long long begin = 0;
      unsigned long long end = 0;
      char permissions[5] = {};
      // Only header lines yield all three values. A field line such as "AnonHugePages:" yields
      // just the hexadecimal A and is skipped.
      if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, permissions) != 3) continue;
      bool special = line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos;
      // Takes "rw-p" and "rwxp"; a read-only mapping or a shared one such as "rw-s" is left out.
      bool privateData = permissions[0] == 'r' && permissions[1] == 'w' && permissions[3] == 'p';
      mappings.push_back(Mapping{begin, end, privateData && !special, false});
   }
   return mappings;
}

// An sp of 0 means the stack position is unknown; such a thread gets no registers in the
// description and no stack in a short dump.
struct ThreadState {
   int32_t tid = 0;
   std::string name;
   std::string state;
   uint64_t pc = 0;
   uint64_t sp = 0;
};

// Reads what /proc tells about one thread of this process.
ThreadState readThread(int32_t tid) {
   ThreadState thread;
   thread.tid = tid;
   std::string directory = "/proc/self/task/" + std::to_string(tid) + "/";
   // A thread may end while it is being read; its files then give empty texts and the fields keep
   // their defaults.
   thread.name = readWholeFile((directory + "comm").c_str());
   while (!thread.name.empty() && thread.name.back() == '\n') thread.name.pop_back();
   std::string stat = readWholeFile((directory + "stat").c_str());
   // The state follows the parenthesised name, which may itself hold parentheses.
   if (auto close = stat.rfind(')'); close != std::string::npos && close + 2 < stat.size()) thread.state = stat.substr(close + 2, 1);
   // "nr args... sp pc" in a system call, "-1 sp pc" when blocked outside one, "running" else.
   std::istringstream syscall(readWholeFile((directory + "syscall").c_str()));
   std::vector<std::string> fields;
   for (std::string field; syscall >> field;) fields.push_back(field);
   // A call number, six arguments, sp and pc make nine fields, and the blocked form has three.
   // Counting from the back serves both, while the single word "running" leaves pc and sp at 0.
   if (fields.size() == 9 || fields.size() == 3) {
      thread.sp = std::strtoull(fields[fields.size() - 2].c_str(), nullptr, 16);
      thread.pc = std::strtoull(fields[fields.size() - 1].c_str(), nullptr, 16);
   }
   return thread;
}

std::vector<ThreadState> readThreads(const CrashInformation* crash) {
   std::vector<ThreadState> threads;
   boost::system::error_code error;
   // Uses the error code form, so a failure while listing ends the loop with the threads found so
   // far instead of throwing.
   for (boost::filesystem::directory_iterator entry("/proc/self/task", error), end; !error && entry != end; entry.increment(error)) {
      auto tid = static_cast<int32_t>(std::strtol(entry->path().filename().c_str(), nullptr, 10));
      if (tid <= 0) continue;
      auto thread = readThread(tid);
      // The registers saved at the crash replace what /proc reports, which would show where the
      // thread is now and not where it failed.
      if (crash && tid == crash->threadId) {
         thread.pc = static_cast<uint64_t>(crash->context.generalRegisters[REG_RIP]);
         thread.sp = static_cast<uint64_t>(crash->context.generalRegisters[REG_RSP]);
      }
      threads.push_back(std::move(thread));
   }
   return threads;
}

// Builds the whole JSON text in memory, because the section header in front of it needs its
// length.
std::string describe(const CrashInformation* crash, const std::vector<ThreadState>& threads) {
   LeanStringStream<4096> stream;
   JSONWriter writer(stream, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Compact);
   auto top = writer.beginObject(JSONWriter::Style::Compact);
   writer.objectEntry("pid");
   writer.uintValue(osdep::currentProcessId());
   writer.objectEntry("executable");
   boost::system::error_code ignored;
   writer.stringValue(boost::filesystem::read_symlink("/proc/self/exe", ignored).string());
   writer.objectEntry("crashed-thread");
   writer.intValue(crash ? crash->threadId : 0);
   if (crash) {
      writer.objectEntry("signal");
      writer.intValue(crash->signal);
      writer.objectEntry("code");
      writer.stringValue(hex(crash->exception.code));
      writer.objectEntry("code-name");
      writer.stringValue(sehExceptionName(crash->exception.code));
      writer.objectEntry("flags");
      writer.stringValue(hex(crash->exception.flags));
      writer.objectEntry("address");
      writer.stringValue("0x" + hex(crash->exception.address));
      writer.objectEntry("params");
      auto params = writer.beginArray(JSONWriter::Style::Compact);
      // The second bound keeps the loop inside the parameter array even when the record claims
      // more parameters than it can hold.
      for (uint32_t i = 0; i < crash->exception.numberParameters && i < ExceptionRecord::maxParameters; ++i)
         writer.stringValue(hex(crash->exception.parameters[i]));
      writer.endArray(params);
      writer.objectEntry("registers");
      auto registers = writer.beginObject(JSONWriter::Style::Compact);
      writeRegisterEntries(writer, crash->context);
      writer.endObject(registers);
   }
   writer.objectEntry("threads");
   auto list = writer.beginArray(JSONWriter::Style::Compact);
   for (auto& thread : threads) {
      auto object = writer.beginObject(JSONWriter::Style::Compact);
      writer.objectEntry("tid");
      writer.intValue(thread.tid);
      writer.objectEntry("name");
      writer.stringValue(thread.name);
      writer.objectEntry("state");
      writer.stringValue(thread.state);
      if (thread.sp) {
         writer.objectEntry("pc");
         writer.stringValue("0x" + hex(thread.pc));
         writer.objectEntry("sp");
         writer.stringValue("0x" + hex(thread.sp));
      }
      writer.endObject(object);
   }
   writer.endArray(list);
   writer.endObject(top);
   // Copies the text, as the view refers to the local stream.
   return std::string(stream.view());
}

// Writes sequentially at the descriptor's current position and does not close it. The header must
// come first, followed by whole sections.
class DumpWriter {
   public:
   explicit DumpWriter(int fd) : fd(fd) {}

   // Repeats until everything is written, since write may take only part of the data or be
   // interrupted by a signal.
   void bytes(const void* data, uint64_t size) {
      auto* at = static_cast<const char*>(data);
      while (size > 0) {
         ssize_t written = ::write(fd, at, size);
         if (written < 0 && errno == EINTR) continue;
         // A result of 0 sets no errno, so EIO is reported for it; otherwise the loop could spin
         // forever.
         if (written <= 0) throw std::system_error(written < 0 ? errno : EIO, std::system_category(), "write()");
         at += written;
         size -= static_cast<uint64_t>(written);
      }
   }

   void header(DumpKind kind) {
      // Eight characters without the literal's terminator, then two 4-byte words: the first
      // section starts at offset 16, a multiple of 8.
      bytes("NORDADMP", 8);
      uint32_t words[2] = {formatVersion, static_cast<uint32_t>(kind)};
      bytes(words, sizeof(words));
   }

   void section(uint32_t type, uint64_t address, const void* data, uint64_t size) {
      sectionHeader(type, address, size);
      bytes(data, size);
      padding(size);
   }

   // Copies memory of this process; pages that cannot be read come out as zeros.
   void memory(uint64_t address, uint64_t size) {
      // The full size is promised here, so the loop below must deliver exactly that many bytes. A
      // size of 100000 goes out as chunks of 65536 and 34464 bytes.
      sectionHeader(memorySection, address, size);
      for (uint64_t done = 0; done < size;) {
         uint64_t chunk = std::min<uint64_t>(sizeof(buffer), size - done);
         // One call covers the chunk in the usual case; only when it fails is the chunk retried in
         // pieces, so that one bad page does not cost the other fifteen.
         if (!readOwnMemory(address + done, buffer, chunk)) {
            for (uint64_t page = 0; page < chunk; page += pageSize) {
               uint64_t length = std::min<uint64_t>(pageSize, chunk - page);
               // Clearing the piece also removes what an earlier read left in the buffer.
               if (!readOwnMemory(address + done + page, buffer + page, length)) std::memset(buffer + page, 0, length);
            }
         }
         bytes(buffer, chunk);
         done += chunk;
      }
      padding(size);
   }

   private:
   // The kernel does the copying, so an unmapped or protected address gives an error or a short
   // count here, where a plain memcpy would raise a fault. A short count is treated as failure.
   static bool readOwnMemory(uint64_t address, void* target, uint64_t size) {
      iovec local{target, size};
      iovec remote{reinterpret_cast<void*>(address), size};
      return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
   }

   void sectionHeader(uint32_t type, uint64_t address, uint64_t size) {
      // The reserved word puts address at offset 8 without hidden padding, so the 24 bytes written
      // are all initialised.
      struct {
         uint32_t type;
         uint32_t reserved;
         uint64_t address;
         uint64_t size;
      } header{type, 0, address, size};
      bytes(&header, sizeof(header));
   }

   void padding(uint64_t size) {
      static const char zeros[8] = {};
      // The filler is not counted in the section's size, so a reader must round up: content of 13
      // bytes is followed by 3 zeros, content of 16 by none.
      if (size % 8) bytes(zeros, 8 - size % 8);
   }

   int fd;
   char buffer[64 * 1024];
};

}

std::string formatVectorRegister(uint64_t high, uint64_t low) {
   // The low half must keep its leading zeros or the digits would shift: high 1 and low 0xab give
   // "1", fourteen zeros and "ab".
   std::string lowDigits = hex(low);
   return hex(high) + std::string(16 - lowDigits.size(), '0') + lowDigits;
}

void writeRegisterEntries(JSONWriter& writer, const FaultContext& context) {
   static constexpr std::pair<const char*, int> generalRegisters[] = {{"Rip", REG_RIP}, {"Rsp", REG_RSP}, {"Rbp", REG_RBP},
      {"Rsi", REG_RSI}, {"Rdi", REG_RDI}, {"Rax", REG_RAX}, {"Rbx", REG_RBX}, {"Rcx", REG_RCX}, {"Rdx", REG_RDX},
      {"R8", REG_R8}, {"R9", REG_R9}, {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13},
      {"R14", REG_R14}, {"R15", REG_R15}};
   for (auto& [name, index] : generalRegisters) {
      writer.objectEntry(name);
      writer.stringValue("0x" + hex(static_cast<uint64_t>(context.generalRegisters[index])));
   }
   for (int i = 0; i < 16; ++i) {
      auto& element = context.floatingPoint._xmm[i].element;
      // The elements are 32 bits wide with the lowest first; each upper one is widened before the
      // shift, as shifting a 32-bit value by 32 is undefined.
      uint64_t low = element[0] | (uint64_t{element[1]} << 32);
      uint64_t high = element[2] | (uint64_t{element[3]} << 32);
      writer.objectEntry("Xmm" + std::to_string(i));
      writer.stringValue("0x" + formatVectorRegister(high, low));
   }
}

void writeCrashDump(int fd, DumpKind kind, const CrashInformation* crash) {
   auto threads = readThreads(crash);
   // The two lists are read one after the other while the process may still map memory, so they
   // can differ slightly. The first is stored as text, the second selects the memory.
   std::string maps = readWholeFile("/proc/self/maps");
   auto mappings = parseMappings(readWholeFile("/proc/self/smaps"));
   // On the heap because the object contains a 64 KiB buffer, which a small stack might not hold.
   auto writer = std::make_unique<DumpWriter>(fd);
   writer->header(kind);
   std::string description = describe(crash, threads);
   writer->section(descriptionSection, 0, description.data(), description.size());
   writer->section(mappingsSection, 0, maps.data(), maps.size());
   if (kind == DumpKind::Full) {
      uint64_t left = fullDumpMemoryLimit;
      for (auto& mapping : mappings) {
         if (!mapping.dumpedInFull || mapping.excluded) continue;
         // The last mapping is cut to what is left: after one of 400 MiB, a second of 200 MiB
         // contributes its first 112 MiB, and the next one finds 0 and ends the loop.
         uint64_t size = std::min(left, mapping.end - mapping.begin);
         if (size == 0) break;
         writer->memory(mapping.begin, size);
         left -= size;
      }
      return;
   }
   for (auto& thread : threads) {
      if (!thread.sp) continue;
      for (auto& mapping : mappings) {
         if (thread.sp < mapping.begin || thread.sp >= mapping.end) continue;
         // Mappings do not overlap, so no other can contain this stack pointer and the thread goes
         // without stack memory.
         if (mapping.excluded) break;
         // The x86-64 calling convention lets a function use 128 bytes below the stack pointer.
         // The inner minimum prevents wrapping below address 0, the outer maximum keeps the start
         // inside the mapping.
         uint64_t begin = std::max(mapping.begin, thread.sp - std::min(thread.sp, redZoneBytes));
         // Stacks grow downwards, so the callers' frames lie above the stack pointer; a mapping
         // that ends sooner shortens the section.
         uint64_t end = std::min(mapping.end, thread.sp + stackBytesAbove);
         writer->memory(begin, end - begin);
         break;
      }
   }
}

namespace osdep {

void writeCoreDump() {
   boost::filesystem::path path = "norda-coredump.dmp";
   // An earlier dump of that name is overwritten, and the mode applies only when the file is
   // created. If writing fails midway, the partial file remains.
   auto handle = createFile(path, O_RDWR | O_CREAT | O_TRUNC, 0600, ShareMode::None);
   writeCrashDump(handle.get(), DumpKind::Full, nullptr);
   handle.reset();
}

}

}
