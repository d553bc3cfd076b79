// Growable files: the temp_file_size_limit setting, opening temporary files and checking growth against the limit.
#include "infra/osdep/GrowableFile.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace norda {

// Opens temporary files with a size limit and checks each requested growth against it. This
// setting is combined with the caller's limit once, when the file is opened, so changing it later
// leaves open files with the limit they have. Growth at the end runs through extend, which calls
// checkSizeLimit, then the hook, and only then allocates the blocks.
Setting<unsigned long long> tempFileSizeLimit(SettingOptions::Mutable, "temp_file_size_limit",
   "The maximum size to which a temp file is allowed to grow, or 0 for no limit", 0,
   std::make_unique<SizeSettingInterpreter>());

namespace {

constexpr const char* modulePath = "infra/osdep/GrowableFile";

}

GrowableFile::OnAllocate& GrowableFile::noopOnAllocate() {
   // One stateless instance serves all files and lives until program exit, which meets the rule
   // that a hook outlives its file.
   static NoopOnAllocate noop;
   return noop;
}

uint64_t GrowableFile::effectiveTempFileLimit(uint64_t requestedLimit) {
   uint64_t setting = tempFileSizeLimit.get();
   // Zero has to be handled before taking the minimum: min(0, 200) would give 0, meaning
   // unlimited, where 200 is wanted. With both set, 500 and 200 give 200.
   if (requestedLimit == 0) return setting;
   if (setting == 0) return requestedLimit;
   return std::min<uint64_t>(requestedLimit, setting);
}

GrowableFile GrowableFile::open(const std::string& prefix, OnAllocate& hook, uint64_t requestedLimit) {
   return openInDirectory(prefix, filesystem::tempDirectory(), hook, requestedLimit);
}

GrowableFile GrowableFile::openInDirectory(const std::string& prefix, const boost::filesystem::path& directory,
   OnAllocate& hook, uint64_t requestedLimit) {
   GrowableFile opened(hook);
   opened.sizeLimit = effectiveTempFileLimit(requestedLimit);
   opened.createTemporary(prefix, directory);
   return opened;
}

void GrowableFile::checkSizeLimit(uint64_t length, const char* operation, int64_t offset) {
   uint64_t size = getSize();
   // With a limit of 100 and a size of 60, appending 40 passes since 60 is not above 100 - 40,
   // while appending 50 throws since 60 is above 50.
   uint64_t start = offset == atEnd ? size : static_cast<uint64_t>(offset);
   // Compared without forming start + length, which could wrap past 2^64.
   if (sizeLimit != 0 && (length > sizeLimit || start > sizeLimit - length))
      throw RuntimeException(makeSqlstate("53400"),
         LocalizedString(modulePath, "{0}: The file exceeded its size limit", std::string(operation)));
   // The unsigned difference may wrap, and the cast brings it back to a negative number: writing
   // 10 bytes at offset 20 of a 100 byte file gives -70.
   int64_t growth = offset == atEnd ? static_cast<int64_t>(length)
                                    : static_cast<int64_t>(start + length - size);
   // Comes after the limit check and before any change to the file, so a hook that throws leaves
   // the file as it was.
   hook->onAllocate(*this, growth, operation);
}

void GrowableFile::extend(uint64_t length) {
   const char* operation = "File::allocate()";
   checkSizeLimit(length, operation, atEnd);
   try {
      allocate(getSize(), length);
   } catch (const std::system_error& e) {
      // EDQUOT is no match for no_space_on_device, so an exhausted quota needs its own test. Other
      // errors pass on unchanged.
      bool quota = e.code().category() == std::system_category() && e.code().value() == EDQUOT;
      if (e.code() != std::errc::no_space_on_device && !quota) throw;
      throw RuntimeException(makeSqlstate("53400"),
         LocalizedString(modulePath, "{0}: There is not enough space on the disk to grow the file {1}",
            std::string(operation), toQuotedString(getPath())));
   }
}

}
