# The project's entry points. Every target first installs what is missing.
#   make test   build (RelWithDebInfo, assertions on) and run every test
#   make run    build Release and start the server on its embedded default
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

BUILD_TEST := build/test
BUILD_RELEASE := build/release
CMAKE_FLAGS := -G Ninja -Wno-dev

.PHONY: deps build test run bench clean

deps:
	@./scripts/install-deps.sh

$(BUILD_TEST)/build.ninja: | deps
	cmake -S . -B $(BUILD_TEST) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORDA_SANITIZE=$(SANITIZE)

$(BUILD_RELEASE)/build.ninja: | deps
	cmake -S . -B $(BUILD_RELEASE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DNORDA_BENCHMARKS=ON

build: deps $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_TEST) -j $(JOBS) --output-on-failure --timeout 300

run: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@./scripts/run-server.sh $(BUILD_RELEASE) $(PORT)

bench: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@./scripts/run-benchmarks.sh $(BUILD_RELEASE)

clean:
	rm -rf build
