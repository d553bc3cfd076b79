// The installed generator of tables' access code.
#include "cts/infra/TableCode.hpp"

#include <atomic>

namespace norda {

namespace {
// Keeps the process-wide generator in an atomic pointer, so replacing it and learning the
// displaced one is a single step.
std::atomic<TableCode::Generator> installedGenerator{nullptr};
}

TableCode::Generator TableCode::installGenerator(Generator generator) noexcept { return installedGenerator.exchange(generator); }

TableCode::Generator TableCode::getGenerator() noexcept { return installedGenerator.load(); }

}
