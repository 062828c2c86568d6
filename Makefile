# Tessaro: the two commands an operator needs are `make run` and `make test`.

BUILD       ?= build
BENCH_BUILD ?= build-bench
RUN_BUILD   ?= build-run
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build run-programs run demo install deb test test-quick bench measure fuzz clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

# The programs an operator runs: optimised, without sanitizers, tests or
# benchmarks, in a build folder of their own.
RUN_PROGRAMS = tessaro mt63 mt63-channel

$(RUN_BUILD)/build.ninja: CMakeLists.txt | deps
	@cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_SANITIZE=OFF -DTESSARO_TESTS=OFF -DTESSARO_BENCH=OFF $(CMAKE_FLAGS) >/dev/null

run-programs: deps $(RUN_BUILD)/build.ninja
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target $(RUN_PROGRAMS)

# The station window; without a display, the demonstration below.
run: run-programs
	@scripts/run $(RUN_BUILD)

# The demonstration: a greeting through the modem and a simulated noisy
# channel, decoded, then the console station receiving that recording.
demo: run-programs
	@scripts/run-demo $(RUN_BUILD)

# Installs the programs, the help page, the desktop entry, the icon and the
# manual pages under PREFIX (DESTDIR is honoured, for packaging).
install: deps $(RUN_BUILD)/build.ninja
	@cmake -S . -B $(RUN_BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(RUN_BUILD) -j $(JOBS)
	@cmake --install $(RUN_BUILD)

# A Debian package of the same files, in $(RUN_BUILD)/.
deb: deps $(RUN_BUILD)/build.ninja
	@cmake -S . -B $(RUN_BUILD) -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build $(RUN_BUILD) -j $(JOBS)
	@cd $(RUN_BUILD) && cpack -G DEB

# Every test, under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The quick tests only (everything not labelled slow).
test-quick: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

$(BENCH_BUILD)/build.ninja: CMakeLists.txt | deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_SANITIZE=OFF -DTESSARO_TESTS=OFF $(CMAKE_FLAGS) >/dev/null

# Optimised, without sanitizers; runs every Google Benchmark program.
bench: deps $(BENCH_BUILD)/build.ninja
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# The modem's measurement tables (error rate against S/N and the like); takes a while.
measure: deps $(BENCH_BUILD)/build.ninja
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for m in $(BENCH_BUILD)/bench/measure_*; do [ -x "$$m" ] && "$$m" || exit 1; done

FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 4
FUZZ_TARGETS ?= settings callbook macros receiver audio_file console

$(FUZZ_BUILD)/build.ninja: CMakeLists.txt
	@scripts/install-deps scripts/fuzz-packages
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTESSARO_SANITIZE=ON -DTESSARO_FUZZ=ON -DTESSARO_TESTS=OFF -DTESSARO_BENCH=OFF $(CMAKE_FLAGS) >/dev/null

# Every libFuzzer target for FUZZ_SECONDS, FUZZ_JOBS at a time (clang, from
# scripts/fuzz-packages); corpus and crash reproducers in tests/fuzz/.
fuzz: deps $(FUZZ_BUILD)/build.ninja
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(RUN_BUILD)
