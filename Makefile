# Plankora: `make run` starts the program, `make test` runs every suite.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
NATIVE := build/native
WASM := build/wasm
BENCH := build/bench
export NODE_PATH := /usr/share/nodejs

.PHONY: all deps native wasm page host build test test-engine test-js test-e2e test-host bench record run clean

all: build

deps:
	@tools/install-deps

$(NATIVE)/CMakeCache.txt:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo

native: $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS)

$(WASM)/CMakeCache.txt:
	emcmake cmake -S . -B $(WASM) -DCMAKE_BUILD_TYPE=Release

wasm: $(WASM)/CMakeCache.txt
	cmake --build $(WASM) -j $(JOBS) --target plankora_wasm

page: wasm
	node web/build.mjs

# The host embeds dist/, so it builds after the page.
host: page native
	cmake --build $(NATIVE) -j $(JOBS) --target plankora

build: deps native page host

test: build
	$(MAKE) --no-print-directory test-engine test-js test-e2e test-host

test-engine:
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS)

test-js:
	node --test --test-concurrency=1 tests/js/

test-e2e:
	node --test --test-concurrency=1 tests/e2e/

test-host:
	@if [ -x $(NATIVE)/src/plankora ]; then NO_AT_BRIDGE=1 xvfb-run -a dbus-run-session -- sh src/tests/smoke.sh $(NATIVE)/src/plankora; else echo "host not built"; exit 1; fi

# The engine's speed is a ratio against this commit, built from a worktree under build/.
BENCH_BASE := 1514bee
BASE_TREE := build/base

bench: deps page
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH) -j $(JOBS) --target engine_bench plankora-engine
	@[ -d $(BASE_TREE) ] || git worktree add --detach $(BASE_TREE) $(BENCH_BASE)
	cmake -S $(BASE_TREE) -B $(BASE_TREE)/$(BENCH) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BASE_TREE)/$(BENCH) -j $(JOBS) --target plankora-engine
	$(BENCH)/engine/engine_bench
	PLANKORA_ENGINE=$(BENCH)/engine/plankora-engine node engine/bench/jobs-wasm.mjs
	PLANKORA_ENGINE=$(BENCH)/engine/plankora-engine node engine/bench/anchors.mjs
	node engine/bench/speed.mjs $(BASE_TREE)/$(BENCH)/engine/plankora-engine $(BENCH)/engine/plankora-engine
	node web/bench.mjs

# Re-records the whole results of engine/tests/record on purpose (after a deliberate engine change):
# commit the new expected.json on its own, naming the jobs that changed and why.
record: native
	node engine/tests/record/record.mjs

run: build
	@if [ -x $(NATIVE)/src/plankora ]; then $(NATIVE)/src/plankora; else echo "Open dist/index.html in a browser."; fi

clean:
	rm -rf build dist
