// Handing a file's written range to the device ahead of its sync.
#include "infra/osdep/FileWriteback.hpp"

#include <fcntl.h>

namespace norda {

void startWriteback(const File& file, uint64_t offset, uint64_t length) {
   ::sync_file_range(file.getHandle(), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

}
