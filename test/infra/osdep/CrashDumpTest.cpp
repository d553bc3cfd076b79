// Tests of what the process's own dumps leave out: memory marked to stay out of dumps.
#include "infra/osdep/CrashDump.hpp"

#include "infra/osdep/Memory.hpp"
#include "test/infra/osdep/DumpTestSupport.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace norda::test {
namespace {

constexpr size_t textLength = 48;

// Pages of its own, unmapped at the end.
struct MappedPages {
   explicit MappedPages(uint64_t size) : size(size), address(static_cast<char*>(mapMemory(size))) {}
   ~MappedPages() { unmapMemory(address, size); }
   MappedPages(const MappedPages&) = delete;
   MappedPages& operator=(const MappedPages&) = delete;

   uint64_t size;
   char* address;
};

// A text made in excluded pages is in no dump; the same text in upper case, made on the heap, is
// in the full one, so the search would find what is there.
TEST(CrashDump, PagesExcludedFromDumpsAreInNoDump) {
   MappedPages secret(2 * 4096);
   excludeFromDumps(secret.address, secret.size);
   // Across the page boundary, so that both pages count.
   char* text = secret.address + 4096 - textLength / 2;
   fillWithUniqueLetters(text, textLength);
   std::vector<char> control(text, text + textLength);
   for (char& c : control) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

   for (DumpKind kind : {DumpKind::Full, DumpKind::Short}) {
      std::string dump = dumpOfThisProcess(kind);
      ASSERT_EQ(dump.substr(0, 8), "NORDADMP");
      EXPECT_EQ(dump.find(std::string_view(text, textLength)), std::string::npos) << static_cast<int>(kind);
      if (kind == DumpKind::Full) {
         EXPECT_NE(dump.find(std::string_view(control.data(), control.size())), std::string::npos);
      }
   }
}

TEST(CrashDump, ExclusionOfUnmappedMemoryNamesTheCall) {
   MappedPages pages(4096);
   unmapMemory(pages.address, pages.size);
   try {
      excludeFromDumps(pages.address, pages.size);
      ADD_FAILURE() << "no exception";
   } catch (const std::system_error& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, 10), "madvise():");
   }
   // Mapped again for the guard's unmapping; the address may differ.
   pages.address = static_cast<char*>(mapMemory(pages.size));
}

}
}
