# Tessaro: the two commands an operator needs are `make run` and `make test`.

BUILD       ?= build
BENCH_BUILD ?= build-bench
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-quick bench measure clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

# The program's main job, as far as it is built.
run: build
	@scripts/run-demo $(BUILD)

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

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
