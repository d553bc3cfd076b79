# Installed libraries the engine links (see scripts/install-deps.sh).

find_package(Threads REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS filesystem thread)
find_package(OpenSSL 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(GEOGRAPHICLIB REQUIRED IMPORTED_TARGET geographiclib)
find_package(tsl-robin-map REQUIRED CONFIG)
# dSFMT is built once per Mersenne exponent; the samplers use the 19937 one, and its header
# takes the exponent from DSFMT_MEXP, which must match the library that is linked.
find_path(DSFMT_INCLUDE_DIR dSFMT.h REQUIRED)
find_library(DSFMT_LIBRARY NAMES dSFMT-19937 REQUIRED)
add_library(norda_dsfmt INTERFACE)
target_include_directories(norda_dsfmt SYSTEM INTERFACE ${DSFMT_INCLUDE_DIR})
target_compile_definitions(norda_dsfmt INTERFACE DSFMT_MEXP=19937)
target_link_libraries(norda_dsfmt INTERFACE ${DSFMT_LIBRARY})
find_package(GTest REQUIRED CONFIG)
find_package(benchmark REQUIRED CONFIG)

# LLVM 16 compiles generated code to machine code. Only the code that drives it includes its
# headers; norda_llvm carries them (as system headers, so their warnings stay out of -Werror)
# and the component libraries that code needs.
find_package(LLVM 16 REQUIRED CONFIG)
llvm_map_components_to_libnames(NORDA_LLVM_LIBRARIES core support mc object runtimedyld target codegen asmprinter
  ipo scalaropts instcombine transformutils analysis executionengine
  x86codegen x86desc x86info)
separate_arguments(NORDA_LLVM_DEFINITIONS NATIVE_COMMAND "${LLVM_DEFINITIONS}")
add_library(norda_llvm INTERFACE)
target_include_directories(norda_llvm SYSTEM INTERFACE ${LLVM_INCLUDE_DIRS})
target_compile_definitions(norda_llvm INTERFACE ${NORDA_LLVM_DEFINITIONS})
target_link_libraries(norda_llvm INTERFACE ${NORDA_LLVM_LIBRARIES})
