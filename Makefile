# The two commands:  make run   builds, installs into the program directory and starts the program
#                    make test  builds and runs every test
# Plain `make` only builds the program directory build/dist/ and starts nothing.
# `make soak` runs one long session of the real program (SOAK_ADS ads, 20,000 by default).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PROGRAM_DIR ?= $(if $(SULVARA_DIR),$(SULVARA_DIR),$(HOME)/sulvara)

RUN_PACKAGES := cmake g++ make binutils libcli11-dev
TEST_PACKAGES := $(RUN_PACKAGES) pkg-config libgtest-dev libvterm-dev libbenchmark-dev
FUZZ_PACKAGES := clang libclang-rt-14-dev
BENCH_PACKAGES := dialog python3

.PHONY: build run test soak bench fuzz clean
.DEFAULT_GOAL := build

build:
	@tools/need-packages.sh $(RUN_PACKAGES)
	cmake -S . -B $(BUILD) -DSULVARA_TESTS=OFF -DSULVARA_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target sulvara sulvara-ads dist_data

run: build
	cmake --install $(BUILD) --prefix "$(PROGRAM_DIR)" >/dev/null
	@echo "Starting $(PROGRAM_DIR)/sulvara"
	@"$(PROGRAM_DIR)/sulvara" $(ARGS)

test:
	@tools/need-packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(BUILD) -DSULVARA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

soak:
	@tools/need-packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(BUILD) -DSULVARA_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target soak
	SOAK_ADS=$(or $(SOAK_ADS),20000) $(BUILD)/tests/soak/soak

bench:
	@tools/need-packages.sh $(TEST_PACKAGES) $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD) -DSULVARA_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	bench/run.sh $(BUILD)

fuzz:
	@tools/need-packages.sh $(FUZZ_PACKAGES)
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSULVARA_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	tools/run-fuzzers.sh build-fuzz $(or $(FUZZ_SECONDS),30)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
