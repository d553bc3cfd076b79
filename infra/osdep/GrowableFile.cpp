// Opening growable temporary files and checking their writes against the size limit.
#include "infra/osdep/GrowableFile.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda {

GrowableFile GrowableFile::open(const std::string& prefix, GrowthHandler growthHandler, uint64_t sizeLimit) {
   GrowableFile opened(std::move(growthHandler), sizeLimit);
   opened.file.createTemporary(prefix, filesystem::tempDirectory());
   return opened;
}

void GrowableFile::checkSizeLimit(uint64_t length, const char* operation, uint64_t offset) {
   uint64_t end = offset + length;
   if (sizeLimit != 0 && end > sizeLimit)
      throw RuntimeException(makeSqlstate("53400"),
         LocalizedString("infra/osdep/GrowableFile", "{0}: The file exceeded its size limit", std::string(operation)));
   if (end <= reachedSize) return;
   if (growthHandler) growthHandler(end - reachedSize);
   reachedSize = end;
}

}
