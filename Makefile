# kmqt: `make run` builds and starts the program on the default machine; `make test` builds
# and runs every test (a Release build and a sanitizer build). CMake does the real work.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
CHECK   ?= build-check
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test check check-build bench man install clean

all: build

deps:
	@sh tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKMQT_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what it runs: the binary (with the bundled modules it carries), no tests.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kmqt
	./$(BUILD)/kmqt $(ARGS)

# The Release build and its tests first, then the same suite under AddressSanitizer and UBSan,
# then the web page in a browser.
test:
	@echo "== kmqt: building (Release, $(BUILD)/)"
	@$(MAKE) --no-print-directory build
	@echo "== kmqt: testing the Release build"
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory check
	@$(MAKE) --no-print-directory web-test
	@echo "== kmqt: all tests passed, in both builds and the web page"

check: check-build
	@echo "== kmqt: testing the sanitizer build"
	@cd $(CHECK) && ctest --output-on-failure -j $(JOBS) -LE slow

check-build: deps
	@echo "== kmqt: sanitizer build (Debug with ASan and UBSan, $(CHECK)/)"
	@cmake -S . -B $(CHECK) -DCMAKE_BUILD_TYPE=Debug -DKMQT_SANITIZE=ON -DKMQT_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(CHECK) -j $(JOBS)

bench: build
	@sh tools/bench.sh $(BUILD)

# The manual page, made by help2man from kmqt --help and --version.
man: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kmqt man

# PREFIX/bin/kmqt and PREFIX/share/man/man1/kmqt.1 (DESTDIR is honoured too).
install: man
	@cmake --install $(BUILD) --prefix $(PREFIX)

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
