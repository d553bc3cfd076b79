# The project's entry points. Every target first installs what is missing.
#   make test   build (RelWithDebInfo, assertions on) and run every test
#               SANITIZE=ON      the same under AddressSanitizer and UndefinedBehaviorSanitizer (build/test-asan)
#               SANITIZE=thread  the scheduler, multiplexer, network, temporary-disk-space, run-time operator, adaptive-backend, external-scan and spool-file tests under ThreadSanitizer (build/test-tsan)
#   make run    build the programs and libraries (Release, no tests or benchmarks) and start the server on its
#               embedded default with the experimental features of scripts/run-server.switches
#               DEFAULTS=1       the same with every setting at its default
#   make build  build the test configuration only
#   make bench  build Release with benchmarks and run them
#   make clean  remove every build directory

SHELL := /bin/bash
ROOT := $(CURDIR)
JOBS ?= $(shell nproc)
PORT ?= 5433
SANITIZE ?= OFF

# A clone in another folder reuses the compiler cache this checkout filled.
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := time_macros,include_file_mtime,include_file_ctime

# Each sanitizer setting has a build directory of its own, so that switching never mixes objects.
ifeq ($(SANITIZE),OFF)
BUILD_TEST := build/test
ASAN := OFF
TSAN := OFF
TEST_PROGRAMS :=
TEST_SELECTION :=
else ifeq ($(SANITIZE),ON)
BUILD_TEST := build/test-asan
ASAN := ON
TSAN := OFF
TEST_PROGRAMS :=
TEST_SELECTION :=
else ifeq ($(SANITIZE),thread)
BUILD_TEST := build/test-tsan
ASAN := OFF
TSAN := ON
# The programs whose tests run many threads of our own: the scheduler, the multiplexer, the network layer,
# the temporary disk space manager, the parallel loops and sorts of the run-time operators, the adaptive
# backend's upgrades under running lambdas, the workers of parallel pipelines (grouping merged across
# workers), the external-format scans' tasks over pushed stream files, the spool file and its buffer
# manager's flusher.
TEST_PROGRAMS := test_infra_parallel test_infra_net test_rts_resgov test_rts_operator test_cts_codegen_backend test_cts_codegen_querycompilation test_cts_codegen_operator test_rts_partition test_rts_buffer
TEST_SELECTION := -L '^test_(infra_(parallel|net)|rts_(resgov|operator|partition|buffer)|cts_codegen_(backend|querycompilation|operator))$$'
else
$(error SANITIZE must be OFF, ON or thread)
endif
BUILD_RUN := build/run
BUILD_RELEASE := build/release
CMAKE_FLAGS := -G Ninja -Wno-dev

.PHONY: deps configure-test configure-bench build test run bench clean

deps:
	@./scripts/install-deps.sh

# Configured again when missing or when an older checkout configured the directory with other sanitizers.
configure-test: | deps
	@if [ ! -f $(BUILD_TEST)/build.ninja ] || ! grep -qx 'NORDA_SANITIZE:BOOL=$(ASAN)' $(BUILD_TEST)/CMakeCache.txt \
	     || ! grep -qx 'NORDA_TSAN:BOOL=$(TSAN)' $(BUILD_TEST)/CMakeCache.txt; then \
	   cmake -S . -B $(BUILD_TEST) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORDA_SANITIZE=$(ASAN) -DNORDA_TSAN=$(TSAN); \
	fi

$(BUILD_RUN)/build.ninja: | deps
	cmake -S . -B $(BUILD_RUN) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DNORDA_TESTS=OFF -DNORDA_BENCHMARKS=OFF

# The benchmarks need no tests; a directory an older checkout configured with them is configured again.
configure-bench: | deps
	@if [ ! -f $(BUILD_RELEASE)/build.ninja ] || ! grep -qx 'NORDA_TESTS:BOOL=OFF' $(BUILD_RELEASE)/CMakeCache.txt; then \
	   cmake -S . -B $(BUILD_RELEASE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DNORDA_TESTS=OFF -DNORDA_BENCHMARKS=ON; \
	fi

build: deps configure-test
	cmake --build $(BUILD_TEST) -j $(JOBS) $(if $(TEST_PROGRAMS),--target $(TEST_PROGRAMS))

# The per-test limit leaves room for a heavily loaded machine: the slowest test (a replay of 262,149 rows into
# compressed blocks) takes about 16 s alone and has taken seven minutes beside parallel builds.
test: build
	ctest --test-dir $(BUILD_TEST) -j $(JOBS) --output-on-failure --timeout 600 $(TEST_SELECTION)

run: deps $(BUILD_RUN)/build.ninja
	cmake --build $(BUILD_RUN) -j $(JOBS)
	@./scripts/run-server.sh $(BUILD_RUN) $(PORT) $(if $(DEFAULTS),defaults,experimental)

bench: deps configure-bench
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@./scripts/run-benchmarks.sh $(BUILD_RELEASE)

clean:
	rm -rf build
