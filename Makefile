# kmqt: `make run` builds and starts the program on the default machine; `make test` builds
# and runs every test (a Release build and a sanitizer build). CMake does the real work.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
CHECK   ?= build-check
CMAKE_FLAGS ?=

.PHONY: all deps build run test check bench clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKMQT_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kmqt $(ARGS)

# The Release tests, then the same suite under AddressSanitizer and UBSan, and the web page's.
test: build check web-test
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

check: deps
	@cmake -S . -B $(CHECK) -DCMAKE_BUILD_TYPE=Debug -DKMQT_SANITIZE=ON -DKMQT_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(CHECK) -j $(JOBS)
	@cd $(CHECK) && ctest --output-on-failure -j $(JOBS) -LE slow

bench: build
	@sh tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(CHECK) $(WEB)

# The web page: the program and its PC in build-web/ (index.html, kmqt.js, kmqt.wasm), built with
# Debian's Emscripten; web-test serves it on 127.0.0.1 and drives it with headless Chromium.
WEB      ?= build-web
WEB_OPT  ?= -O1
WEB_LINK_OPT ?= -O2
EMSDK_NODE_PATH ?= /usr/share/nodejs
.PHONY: web web-test
web: deps
	@NODE_PATH=$(EMSDK_NODE_PATH) emcmake cmake -S . -B $(WEB)/obj -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="$(WEB_OPT)" -DCMAKE_EXE_LINKER_FLAGS_RELEASE="$(WEB_LINK_OPT)" -DKMQT_WERROR=ON \
	  -DKMQT_WEB_PAGE=$(abspath $(WEB)) >/dev/null
	@NODE_PATH=$(EMSDK_NODE_PATH) cmake --build $(WEB)/obj -j $(JOBS)

web-test: web
	@[ web/test/node_modules/.package-lock.json -nt web/test/package-lock.json ] || npm ci --prefix web/test --no-audit --no-fund
	@node --test web/test/page_test.mjs
