# Compiler, linker and cache settings shared by every target.

find_program(NORDA_CCACHE ccache)
if(NORDA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${NORDA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${NORDA_CCACHE})
endif()

find_program(NORDA_MOLD mold)
if(NORDA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Debug information makes up most of every test program; compressed, a build tree takes half
# the disk. Debuggers and symbolizers read the compressed sections as they are.
add_link_options($<$<NOT:$<CONFIG:Release>>:-Wl,--compress-debug-sections=zlib>)

# Keep absolute checkout paths out of objects so that a clone in another
# folder hits the same compiler cache entries.
add_compile_options(
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
  -ffile-prefix-map=${CMAKE_BINARY_DIR}/=
  -Wall -Wextra -Werror
  -fno-omit-frame-pointer)

# GCC 12 reports false overlaps and overflows inside libstdc++'s own string code once it inlines
# at -O3 (the Release build); they are not our code's and would fail the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
  # The same inlining makes it see over-reads in the small vectors of Boost's containers.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_compile_options(-Wno-stringop-overread)
  endif()
endif()

# Tests run the RelWithDebInfo build with assertions kept on, and with line tables only: full debug
# information would make every one of the test programs, which each link the whole engine, several
# times larger, and several checkouts' build trees have to fit on one disk. A Debug build keeps full
# debug information for inspecting variables.
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

if(NORDA_SANITIZE)
  # The sanitizers' instrumentation makes GCC see uninitialised reads that do not exist (in
  # std::optional<std::string>, for one); the plain build keeps the warning.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NORDA_TSAN)
  add_compile_options(-fsanitize=thread -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# Asio without the interfaces Boost has deprecated.
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED)
