// Planning the load segments of a core, building its notes and copying the touched pages.
#include "tools/faultdumper/CoreDumpWriter.hpp"

#include <elf.h>
#include <signal.h>
#include <sys/procfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace norda::faultdumper {

namespace {

constexpr uint64_t pageSize = 4096;
// The x86-64 System V ABI lets a function use the 128 bytes below its stack pointer without moving
// it, so live data can lie there.
constexpr uint64_t belowStackPointer = 128;
// Stacks grow downwards, so the callers' frames lie above the stack pointer; this bounds how much
// of each stack a short dump takes.
constexpr uint64_t aboveStackPointer = 256 * 1024;
// Pages whose page-map entries are read at once, and pages copied at once.
constexpr size_t pageMapChunkPages = 8192;
// Also sizes the buffer that writeCoreDump hands to copySegment: 256 * 4096 bytes are 1 MiB. A
// longer run would overflow it.
constexpr size_t copyPages = 256;

uint64_t pageDown(uint64_t address) { return address & ~(pageSize - 1); }
uint64_t pageUp(uint64_t address) { return (address + pageSize - 1) & ~(pageSize - 1); }

// A page-aligned piece [start, end) of one mapping. Without content it only records that the
// memory existed. The file offset stays 0 until writeCoreDump knows how long the headers and notes
// are.
struct Segment {
   uint64_t start;
   uint64_t end;
   uint32_t flags;
   bool withContent;
   uint64_t fileOffset = 0;
};

using Range = std::pair<uint64_t, uint64_t>;

bool startsWithElfHeader(const CrashedProcess& process, const Mapping& mapping) {
   char magic[SELFMAG];
   return process.read(mapping.start, magic, SELFMAG) == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

// Reads one value of the process; nothing where it cannot be read.
template <class T>
std::optional<T> readValue(const CrashedProcess& process, uint64_t address) {
   T value{};
   if (process.read(address, &value, sizeof(value)) != sizeof(value)) return std::nullopt;
   return value;
}

// The vector is a row of 16-byte pairs, type then value. A missing type gives 0, which
// debuggerInterface takes as absent; an incomplete pair at the end is ignored.
uint64_t auxiliaryValue(const CrashedProcess& process, uint64_t type) {
   const std::string& auxv = process.auxiliaryVector();
   for (size_t at = 0; at + 16 <= auxv.size(); at += 16) {
      uint64_t entry[2];
      std::memcpy(entry, auxv.data() + at, sizeof(entry));
      if (entry[0] == type) return entry[1];
   }
   return 0;
}

// The address of the dynamic linker's debugger interface (DT_DEBUG of the program), or 0.
uint64_t debuggerInterface(const CrashedProcess& process) {
   // The program headers are read from the crashed process's memory, which may be damaged, so the
   // loops here have fixed limits and a failed read gives up with 0.
   uint64_t headers = auxiliaryValue(process, AT_PHDR), count = auxiliaryValue(process, AT_PHNUM);
   uint64_t bias = 0, dynamic = 0;
   for (uint64_t i = 0; headers != 0 && i < count && i < 256; ++i) {
      auto header = readValue<Elf64_Phdr>(process, headers + i * sizeof(Elf64_Phdr));
      if (!header) return 0;
      // A position-independent program is loaded away from its linked addresses. Headers found at
      // 0x555555554040 with a p_vaddr of 0x40 give a bias of 0x555555554000, which the dynamic
      // section's address needs too.
      if (header->p_type == PT_PHDR) bias = headers - header->p_vaddr;
      if (header->p_type == PT_DYNAMIC) dynamic = header->p_vaddr;
   }
   if (dynamic == 0) return 0;
   for (uint64_t at = dynamic + bias, i = 0; i < 4096; ++i, at += sizeof(Elf64_Dyn)) {
      auto entry = readValue<Elf64_Dyn>(process, at);
      if (!entry || entry->d_tag == DT_NULL) return 0;
      if (entry->d_tag == DT_DEBUG) return entry->d_un.d_ptr;
   }
   return 0;
}

// The pages that hold the list of loaded files (the debugger interface, every entry of its list and
// the entries' names), which the short dump needs to name the stacks' frames: they lie in the heap.
std::vector<Range> loadedFileListPages(const CrashedProcess& process) {
   std::vector<Range> pages;
   // Rounds outwards to whole pages: 40 bytes at 0x1ff0 end at 0x2018 and give 0x1000 to 0x3000.
   auto add = [&](uint64_t address, uint64_t size) { pages.emplace_back(pageDown(address), pageUp(address + size)); };
   // struct r_debug: r_version, r_map, r_brk, r_state, r_ldbase; each entry of r_map's list:
   // l_addr, l_name, l_ld, l_next, l_prev.
   uint64_t interface = debuggerInterface(process);
   if (interface == 0) return pages;
   add(interface, 40);
   auto entry = readValue<uint64_t>(process, interface + 8);
   // The limit ends the walk if a damaged list runs in a circle.
   for (size_t i = 0; entry && *entry != 0 && i < 4096; ++i) {
      add(*entry, 40);
      if (auto name = readValue<uint64_t>(process, *entry + 8); name && *name != 0) {
         char text[4096];
         size_t length = process.read(*name, text, sizeof(text));
         // Takes the name with its terminating zero. When no zero is found in what was read, the
         // minimum keeps the size at the bytes read.
         add(*name, std::min(length, static_cast<size_t>(std::find(text, text + length, '\0') - text) + 1));
      }
      entry = readValue<uint64_t>(process, *entry + 24);
   }
   return pages;
}

// The parts of one mapping that a dump of the kind holds; extra are the pages the short dump adds.
std::vector<Range> dumpedRanges(const CrashedProcess& process, const Mapping& mapping, DumpKind kind,
   const std::vector<Range>& extra) {
   std::vector<Range> ranges;
   // No ranges does not drop the mapping: planSegments still lists it, without content.
   if (!mapping.readable || mapping.excluded) return ranges;
   bool whole = mapping.path == "[vdso]";
   // A private file mapping that was written to differs from the file on disk, so its memory must
   // be kept. Anonymous pages show this even when the mapping is read-only now, as with relocated
   // data that is protected afterwards.
   bool writtenFileData = !mapping.shared && mapping.isFile() && (mapping.writable || mapping.hasAnonymousPages);
   if (kind == DumpKind::Full) {
      bool privateMemory = !mapping.shared && !mapping.isFile();
      bool anonymousShared = mapping.shared && mapping.path.empty();
      whole = whole || writtenFileData || privateMemory || anonymousShared;
   } else {
      whole = whole || writtenFileData;
      for (auto& thread : process.threads()) {
         uint64_t sp = thread.registers.rsp;
         if (sp < mapping.start || sp >= mapping.end) continue;
         // Compares distances first so that neither the subtraction nor the addition can leave the
         // mapping. With a start of 0x10000, a stack pointer of 0x10040 is only 64 bytes in and
         // gives the start, while 0x12050 gives 0x11fd0, rounded down to 0x11000.
         uint64_t from = sp - mapping.start > belowStackPointer ? pageDown(sp - belowStackPointer) : mapping.start;
         uint64_t to = mapping.end - sp > aboveStackPointer ? pageUp(sp + aboveStackPointer) : mapping.end;
         ranges.emplace_back(std::max(from, mapping.start), std::min(to, mapping.end));
      }
      for (auto& [from, to] : extra)
         if (from < mapping.end && to > mapping.start) ranges.emplace_back(std::max(from, mapping.start), std::min(to, mapping.end));
   }
   if (whole) return {{mapping.start, mapping.end}};
   // The ELF header lies at the start of the file, so only a mapping of offset 0 is looked at. Its
   // first page lets a reader recognise which file was loaded when the rest is left out.
   if (mapping.isFile() && mapping.offset == 0 && startsWithElfHeader(process, mapping))
      ranges.emplace_back(mapping.start, std::min(mapping.end, mapping.start + pageSize));
   // planSegments walks the ranges with one rising position, so they must be sorted and disjoint.
   // Stacks, list pages and the header page can overlap: 0x1000-0x3000 and 0x2000-0x5000 become
   // 0x1000-0x5000. Ranges that only touch are joined too.
   std::sort(ranges.begin(), ranges.end());
   std::vector<Range> merged;
   for (auto& range : ranges) {
      if (!merged.empty() && range.first <= merged.back().second) merged.back().second = std::max(merged.back().second, range.second);
      else merged.push_back(range);
   }
   return merged;
}

// Cuts each mapping into pieces with and without content that cover it without gaps. A mapping
// 0x1000-0x9000 with the range 0x3000-0x5000 gives three segments: 0x1000-0x3000 without,
// 0x3000-0x5000 with and 0x5000-0x9000 without content.
std::vector<Segment> planSegments(const CrashedProcess& process, DumpKind kind) {
   std::vector<Segment> segments;
   auto extra = kind == DumpKind::Short ? loadedFileListPages(process) : std::vector<Range>();
   for (auto& mapping : process.mappings()) {
      // The kernel's own pages, which no read reaches.
      if (mapping.path == "[vvar]" || mapping.path == "[vsyscall]") continue;
      uint32_t flags = (mapping.readable ? PF_R : 0) | (mapping.writable ? PF_W : 0) | (mapping.executable ? PF_X : 0);
      uint64_t at = mapping.start;
      for (auto& [from, to] : dumpedRanges(process, mapping, kind, extra)) {
         if (from > at) segments.push_back({at, from, flags, false});
         segments.push_back({from, to, flags, true});
         at = to;
      }
      if (at < mapping.end) segments.push_back({at, mapping.end, flags, false});
   }
   return segments;
}

// Copies the raw memory of the object, padding included, so it suits only plain structures that
// were zeroed before they were filled.
template <class T>
std::string bytesOf(const T& value) {
   return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The header records the unpadded sizes, while name and description are each padded to 4 bytes.
// "CORE" with its zero is 5 bytes, so after the 12-byte header the name ends at 17 and the
// description starts at 20. This relies on the notes so far ending on a multiple of 4, which each
// call leaves behind.
void appendNote(std::string& notes, uint32_t type, const std::string& description) {
   static const char name[] = "CORE";
   Elf64_Nhdr header{sizeof(name), static_cast<Elf64_Word>(description.size()), type};
   notes += bytesOf(header);
   notes.append(name, sizeof(name));
   notes.resize((notes.size() + 3) & ~size_t(3), '\0');
   notes += description;
   notes.resize((notes.size() + 3) & ~size_t(3), '\0');
}

std::string processInformation(const CrashedProcess& process) {
   elf_prpsinfo info{};
   info.pr_sname = 'R';
   info.pr_uid = ::getuid();
   info.pr_gid = ::getgid();
   info.pr_pid = process.processId();
   info.pr_ppid = process.parentId();
   // The structure is zeroed and one byte less than the field is copied, so a name that is cut off
   // still ends with a zero.
   std::strncpy(info.pr_fname, process.programName().c_str(), sizeof(info.pr_fname) - 1);
   std::strncpy(info.pr_psargs, process.commandLine().c_str(), sizeof(info.pr_psargs) - 1);
   return bytesOf(info);
}

// The layout of NT_FILE: the count and the page size, then start, end and file offset of each
// mapping, then the names in the same order, each ended by a zero. Offsets count in pages, so
// 0x3000 is stored as 3.
std::string mappedFiles(const CrashedProcess& process) {
   std::string entries, names;
   uint64_t count = 0;
   for (auto& mapping : process.mappings()) {
      if (!mapping.isFile()) continue;
      uint64_t entry[3] = {mapping.start, mapping.end, mapping.offset / pageSize};
      entries.append(reinterpret_cast<const char*>(entry), sizeof(entry));
      names += mapping.path;
      names += '\0';
      ++count;
   }
   uint64_t head[2] = {count, pageSize};
   return std::string(reinterpret_cast<const char*>(head), sizeof(head)) + entries + names;
}

std::string threadStatus(const CrashedProcess& process, const ThreadState& thread, int signal) {
   elf_prstatus status{};
   status.pr_info.si_signo = signal;
   status.pr_cursig = static_cast<short>(signal);
   status.pr_pid = thread.tid;
   status.pr_ppid = process.parentId();
   status.pr_pgrp = ::getpgid(process.processId());
   status.pr_sid = ::getsid(process.processId());
   // The registers are copied as raw bytes below, which needs both structures to have the same
   // size.
   static_assert(sizeof(status.pr_reg) == sizeof(thread.registers));
   std::memcpy(&status.pr_reg, &thread.registers, sizeof(status.pr_reg));
   // Announces the floating-point note that buildNotes appends right after this one.
   status.pr_fpvalid = 1;
   return bytesOf(status);
}

// The order of the notes matters: a reader starts a new thread at each NT_PRSTATUS and assigns the
// NT_PRFPREG after it to that thread. A signal of 0 means there is none, and the signal note is
// left out.
std::string buildNotes(const CrashedProcess& process, const CrashedThread& crash) {
   std::string notes;
   appendNote(notes, NT_PRPSINFO, processInformation(process));
   if (crash.signal != 0) {
      siginfo_t info{};
      info.si_signo = crash.signal;
      appendNote(notes, NT_SIGINFO, bytesOf(info));
   }
   appendNote(notes, NT_AUXV, process.auxiliaryVector());
   appendNote(notes, NT_FILE, mappedFiles(process));
   // The first thread of a core is the one a reader shows first: the crashed one.
   std::vector<const ThreadState*> order;
   // If no thread has the crashed thread's id, this adds nothing and the second loop keeps the
   // process's own order.
   for (auto& thread : process.threads())
      if (thread.tid == crash.tid) order.push_back(&thread);
   for (auto& thread : process.threads())
      if (thread.tid != crash.tid) order.push_back(&thread);
   for (auto* thread : order) {
      // Every thread carries the signal the process ends with, as in the kernel's cores.
      appendNote(notes, NT_PRSTATUS, threadStatus(process, *thread, crash.signal));
      appendNote(notes, NT_PRFPREG, bytesOf(thread->floatingPoint));
   }
   return notes;
}

// pwrite may write less than asked, so the loop goes on with the rest and repeats an interrupted
// call. A result of 0 is thrown as EIO because repeating it might never end.
void writeAt(int fd, const char* data, size_t size, uint64_t offset) {
   while (size > 0) {
      ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw std::system_error(written < 0 ? errno : EIO, std::system_category(), "write()");
      data += written;
      offset += static_cast<uint64_t>(written);
      size -= static_cast<size_t>(written);
   }
}

// Copies the touched pages of the segment; pages that cannot be read stay zero (holes).
void copySegment(int fd, const CrashedProcess& process, const Segment& segment, std::vector<char>& buffer) {
   // Looks up 8192 pages, 32 MiB of memory, at a time, so the page map of a huge segment is never
   // held as a whole. The division by the page size needs page-aligned segment bounds.
   for (uint64_t chunk = segment.start; chunk < segment.end; chunk += pageMapChunkPages * pageSize) {
      size_t pages = static_cast<size_t>(std::min<uint64_t>(pageMapChunkPages, (segment.end - chunk) / pageSize));
      auto touched = process.touchedPages(chunk, pages);
      for (size_t first = 0; first < pages;) {
         if (!touched[first]) {
            ++first;
            continue;
         }
         size_t last = first;
         while (last < pages && last - first < copyPages && touched[last]) ++last;
         uint64_t address = chunk + first * pageSize;
         size_t size = (last - first) * pageSize;
         // If a run of 10 pages can be read for only 3, those 3 are written and the next round
         // starts at the fourth. That read gets nothing, so the round after it starts one page
         // further on.
         size_t got = process.read(address, buffer.data(), size);
         if (got > 0) writeAt(fd, buffer.data(), got, segment.fileOffset + (address - segment.start));
         // A page that cannot be read ends the run; the ones after it are tried on their own.
         first = got == size ? last : first + std::max<size_t>(1, got / pageSize);
      }
   }
}

}

// Lays out the file as ELF header, program headers, notes and then the page-aligned contents. The
// whole layout is computed before the first write because the headers hold the offsets. Throws
// std::system_error when writing fails, which can leave a partial file behind.
void writeCoreDump(int fd, const CrashedProcess& process, DumpKind kind, const CrashedThread& crash) {
   auto segments = planSegments(process, kind);
   std::string notes = buildNotes(process, crash);
   // One program header more than there are segments, for the notes. Three segments give 64 + 4 *
   // 56 = 288 bytes, and the notes start right there.
   uint64_t headerSize = sizeof(Elf64_Ehdr) + (segments.size() + 1) * sizeof(Elf64_Phdr);
   // Contents start on a page boundary because a load segment's file offset and address must agree
   // modulo its alignment.
   uint64_t offset = pageUp(headerSize + notes.size());
   for (auto& segment : segments) {
      if (!segment.withContent) continue;
      segment.fileOffset = offset;
      // Reserves the full size even for pages that were never touched; they become holes, so an
      // address maps to its file position by plain addition.
      offset += segment.end - segment.start;
   }
   uint64_t fileSize = offset;

   std::string headers;
   Elf64_Ehdr elf{};
   std::memcpy(elf.e_ident, ELFMAG, SELFMAG);
   elf.e_ident[EI_CLASS] = ELFCLASS64;
   elf.e_ident[EI_DATA] = ELFDATA2LSB;
   elf.e_ident[EI_VERSION] = EV_CURRENT;
   elf.e_ident[EI_OSABI] = ELFOSABI_NONE;
   elf.e_type = ET_CORE;
   elf.e_machine = EM_X86_64;
   elf.e_version = EV_CURRENT;
   elf.e_phoff = sizeof(Elf64_Ehdr);
   elf.e_ehsize = sizeof(Elf64_Ehdr);
   elf.e_phentsize = sizeof(Elf64_Phdr);
   elf.e_phnum = static_cast<Elf64_Half>(segments.size() + 1);
   headers += bytesOf(elf);
   Elf64_Phdr note{};
   note.p_type = PT_NOTE;
   note.p_offset = headerSize;
   note.p_filesz = notes.size();
   note.p_align = 4;
   headers += bytesOf(note);
   for (auto& segment : segments) {
      Elf64_Phdr load{};
      load.p_type = PT_LOAD;
      load.p_flags = segment.flags;
      load.p_offset = segment.withContent ? segment.fileOffset : 0;
      load.p_vaddr = segment.start;
      load.p_memsz = segment.end - segment.start;
      // A file size of 0 beside the full memory size tells a reader that the memory existed but is
      // not in the dump.
      load.p_filesz = segment.withContent ? load.p_memsz : 0;
      load.p_align = pageSize;
      headers += bytesOf(load);
   }
   headers += notes;
   writeAt(fd, headers.data(), headers.size(), 0);

   // One buffer serves all segments and holds the longest run that copySegment reads at once.
   std::vector<char> buffer(copyPages * pageSize);
   for (auto& segment : segments)
      if (segment.withContent) copySegment(fd, process, segment, buffer);
   // The holes of untouched pages up to the end.
   if (::ftruncate(fd, static_cast<off_t>(fileSize)) != 0) throw std::system_error(errno, std::system_category(), "ftruncate()");
}

}
