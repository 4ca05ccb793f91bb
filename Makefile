# Plankora: `make run` starts the program, `make test` runs every suite.
# Each output is made only when its inputs changed: the wasm module from the engine's sources,
# the page from its sources and the module, the host from its sources and the page, so `make run`
# on a built tree starts the program at once.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
NATIVE := build/native
WASM := build/wasm
BENCH := build/bench
export NODE_PATH := /usr/share/nodejs

DEPS_STAMP := build/.deps
WASM_JS := $(WASM)/engine/plankora_engine.js
PAGE := dist/index.html
# The test page has the browser tests' door (window.__plankoraTest); the test host has the
# host's test doors and embeds the test page. Neither ships: `make page` and `make run` use neither.
TEST_PAGE := build/page-test/index.html
HOST_BIN := $(NATIVE)/src/plankora
TEST_HOST_BIN := $(NATIVE)/src/plankora-test

ENGINE_SRC := CMakeLists.txt engine/CMakeLists.txt \
  $(shell find engine/units engine/measures engine/sawplan engine/optimizer engine/wasm -type f 2>/dev/null)
PAGE_SRC := package.json package-lock.json web/build.mjs web/webapp.mjs \
  $(shell find ui model i18n files engine/web -type f 2>/dev/null)
HOST_SRC := CMakeLists.txt web/embed-assets.mjs $(wildcard src/*.cpp src/*.hpp src/*.js src/CMakeLists.txt)

.PHONY: all deps native wasm page test-page host test-host-bin build test test-engine test-js test-e2e test-host bench record run clean

all: build

# Installs what is missing; again when the lists change or node_modules went.
deps: $(DEPS_STAMP)
$(DEPS_STAMP): tools/install-deps package.json package-lock.json $(if $(wildcard node_modules/.plankora-lock),,FORCE)
	@tools/install-deps
	@mkdir -p build && touch $@
.PHONY: FORCE
FORCE:

$(NATIVE)/CMakeCache.txt: | $(DEPS_STAMP)
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo

native: $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS)

$(WASM)/CMakeCache.txt: | $(DEPS_STAMP)
	emcmake cmake -S . -B $(WASM) -DCMAKE_BUILD_TYPE=Release

$(WASM_JS): $(ENGINE_SRC) | $(WASM)/CMakeCache.txt
	cmake --build $(WASM) -j $(JOBS) --target plankora_wasm plankora_copies_check
	@touch $@

wasm: $(WASM_JS)

$(PAGE): $(PAGE_SRC) $(WASM_JS) | $(DEPS_STAMP)
	node web/build.mjs

$(TEST_PAGE): $(PAGE_SRC) $(WASM_JS) | $(DEPS_STAMP)
	node web/build.mjs --test

page: $(PAGE)
test-page: $(TEST_PAGE)

# The host embeds the page, so it builds after it.
$(HOST_BIN): $(HOST_SRC) $(PAGE) | $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS) --target plankora
	@touch $@

$(TEST_HOST_BIN): $(HOST_SRC) $(TEST_PAGE) | $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS) --target plankora-test
	@touch $@

host: $(HOST_BIN)
test-host-bin: $(TEST_HOST_BIN)

build: deps native page host

test: build
	$(MAKE) --no-print-directory test-engine test-js test-e2e test-host

test-engine:
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS)

test-js:
	node --test --test-concurrency=1 tests/js/

test-e2e: test-page
	node --test --test-concurrency=1 tests/e2e/

test-host: test-host-bin host
	sh src/tests/doors.sh $(HOST_BIN) $(PAGE) $(TEST_HOST_BIN)
	NO_AT_BRIDGE=1 xvfb-run -a dbus-run-session -- sh src/tests/smoke.sh $(TEST_HOST_BIN)

# The engine's speed is a ratio against this commit, built from a worktree under build/.
BENCH_BASE := 1514bee
BASE_TREE := build/base

bench: deps test-page test-host-bin
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH) -j $(JOBS) --target engine_bench plankora-engine job_clock
	@[ -d $(BASE_TREE) ] || git worktree add --detach $(BASE_TREE) $(BENCH_BASE)
	cmake -S $(BASE_TREE) -B $(BASE_TREE)/$(BENCH) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BASE_TREE)/$(BENCH) -j $(JOBS) --target plankora-engine
	$(BENCH)/engine/engine_bench
	PLANKORA_JOB_CLOCK=$(BENCH)/engine/job_clock node engine/bench/jobs-wasm.mjs
	PLANKORA_ENGINE=$(BENCH)/engine/plankora-engine node engine/bench/anchors.mjs
	node engine/bench/speed.mjs $(BASE_TREE)/$(BENCH)/engine/plankora-engine $(BENCH)/engine/plankora-engine
	node web/bench.mjs
	NO_AT_BRIDGE=1 xvfb-run -a dbus-run-session -- node src/tests/host-bench.mjs $(TEST_HOST_BIN)

# Re-records the whole results of engine/tests/record on purpose (after a deliberate engine change):
# commit the new expected.json on its own, naming the jobs that changed and why.
record: native
	node engine/tests/record/record.mjs

run: host
	@if [ -x $(HOST_BIN) ]; then exec $(HOST_BIN); else echo "Open dist/index.html in a browser."; fi

clean:
	rm -rf build dist
