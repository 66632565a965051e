# The two commands:  make run   builds, installs into the program directory and starts the program
#                    make test  builds and runs every test
# Plain `make` only builds the program directory build/dist/ and starts nothing.
# `make bench` runs the benchmarks, `make soak` one long session of the real program (SOAK_ADS ads,
# 20,000 by default), `make fuzz` every fuzz target for FUZZ_SECONDS, `make test-terminals` the program in
# real terminal emulators on a virtual X display.
#
# All of them share one build folder, configured once: `make` after `make test` only builds the program,
# and `make test` after `make` adds the tests to it once. CMAKE_FLAGS (or a new BUILD folder) configures
# again.
MAKEFLAGS += --no-print-directory
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

RUN_PACKAGES := cmake g++ make binutils libcli11-dev libxlsxwriter-dev
TEST_PACKAGES := $(RUN_PACKAGES) pkg-config libgtest-dev libvterm-dev libbenchmark-dev python3 python3-openpyxl
FUZZ_PACKAGES := clang libclang-rt-14-dev libcli11-dev libxlsxwriter-dev
BENCH_PACKAGES := dialog python3
TERMINAL_PACKAGES := python3 xvfb xfonts-base xdotool xterm rxvt-unicode tmux screen

PROGRAM_TARGETS := sulvara sulvara-ads sulvara-helpc dist_data

.PHONY: build run test test-terminals soak bench fuzz clean
.DEFAULT_GOAL := build

# tools/configure-build.sh BUILD OPTION FLAGS: configures BUILD when it has no cache yet, when OPTION is
# not on in it, or when CMAKE_FLAGS asks for something; otherwise it leaves the folder alone.
build:
	@tools/need-packages.sh $(RUN_PACKAGES)
	@tools/configure-build.sh "$(BUILD)" "" $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

run: build
	@tools/program-dir.sh "$(CURDIR)" >$(BUILD)/program-dir
	cmake --install $(BUILD) --prefix "$$(cat $(BUILD)/program-dir)" >/dev/null
	@echo "Starting $$(cat $(BUILD)/program-dir)/sulvara"
	@"$$(cat $(BUILD)/program-dir)/sulvara" $(ARGS)

test:
	@tools/need-packages.sh $(TEST_PACKAGES)
	@tools/configure-build.sh "$(BUILD)" SULVARA_TESTS $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@tools/run-tests.sh "$(BUILD)" $(JOBS)

test-terminals: build
	@tools/need-packages.sh $(TERMINAL_PACKAGES)
	@tests/terminals/terminals_test.py "$(BUILD)"

soak:
	@tools/need-packages.sh $(TEST_PACKAGES)
	@tools/configure-build.sh "$(BUILD)" SULVARA_TESTS $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target soak
	SOAK_ADS=$(or $(SOAK_ADS),20000) $(BUILD)/tests/soak/soak

bench:
	@tools/need-packages.sh $(TEST_PACKAGES) $(BENCH_PACKAGES)
	@tools/configure-build.sh "$(BUILD)" SULVARA_BENCH $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	bench/run.sh $(BUILD)

fuzz:
	@tools/need-packages.sh $(FUZZ_PACKAGES)
	@[ -f build-fuzz/CMakeCache.txt ] || \
	  tools/configure-build.sh build-fuzz "" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSULVARA_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	tools/run-fuzzers.sh build-fuzz $(or $(FUZZ_SECONDS),30)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
