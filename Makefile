# The two commands of the README: `make play` and `make test`. Each does the whole set-up on a fresh machine.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 600
FUZZ_PROCS ?= 4

.PHONY: all setup configure build play test bench asan fuzz clean

all: build

setup:
	@bash tools/setup.sh

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Starts the launcher; the game directly where the launcher is not built.
play: build
	@if [ -x $(BUILD)/run/pirnel ]; then cd $(BUILD)/run && ./pirnel; \
	else cd $(BUILD)/run && ./game; fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@export SDL_VIDEODRIVER=$${SDL_VIDEODRIVER:-offscreen} QUENMOOR_NONINTERACTIVE=1 QM_RUN_DIR=$(abspath $(BUILD))/run; \
	for b in $(BUILD)/bench/*; do [ -x "$$b" ] && echo "== $$b" && "$$b" --benchmark_min_time=0.2 || exit 1; done

# intercept_tls_get_addr=0: GCC 12's sanitizer runtime mistakes a thread-local block that glibc mallocs 16 bytes
# past a page boundary for glibc 2.19's layout and records a bogus range, which the leak check at exit scans and
# crashes on ("Tracer caught signal 11"); the GL driver's LLVM meets this by chance of heap layout. Leak checking
# loses nothing: what the dynamic linker allocates, thread-local blocks included, counts as reachable.
asan:
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:intercept_tls_get_addr=0 $(MAKE) test BUILD=build-asan CMAKE_FLAGS=-DQM_SANITIZE=ON

# Each fuzz target for FUZZ_TIME seconds, FUZZ_PROCS at a time, in a clang build of its own; FUZZ_TARGETS
# picks some by name (dds tga mesh shader_cache shader_blob registry squirrel regexp hlsl).
fuzz: setup
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQM_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD)/fuzz $(FUZZ_TIME) $(FUZZ_PROCS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) build-asan $(FUZZ_BUILD)
