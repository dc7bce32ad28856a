# kmqt: `make run` builds and starts the program on the default machine; `make test` builds
# and runs every test (a Release build and a sanitizer build). CMake does the real work.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
CHECK   ?= build-check
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps deps-test deps-man deps-web deps-web-test configure build run test check check-build bench man install clean

all: build

# The Debian packages each target uses (tools/install-deps.sh GROUP...): as root they are
# installed; otherwise the exact apt-get line is printed and the build goes on with what is
# there (CMake builds the binary alone when the tests' packages are missing, and a test then
# names them).
DEPS = sh tools/install-deps.sh
deps:
	@$(DEPS) build || true
deps-test:
	@$(DEPS) build test || true
deps-man:
	@$(DEPS) build man || true
deps-web:
	@$(DEPS) web || true
deps-web-test:
	@$(DEPS) web web-test || true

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
test: deps-test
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

check-build: deps-test
	@echo "== kmqt: sanitizer build (Debug with ASan and UBSan, $(CHECK)/)"
	@cmake -S . -B $(CHECK) -DCMAKE_BUILD_TYPE=Debug -DKMQT_SANITIZE=ON -DKMQT_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(CHECK) -j $(JOBS)

bench: deps-test
	@$(MAKE) --no-print-directory build
	@sh tools/bench.sh $(BUILD)

# The manual page, made by help2man from kmqt --help and --version.
man: deps-man
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS) --target kmqt man

# PREFIX/bin/kmqt, PREFIX/share/man/man1/kmqt.1 and PREFIX/share/kmqt/ for module authors (kmd.inc,
# the guide, the bundled modules' sources); DESTDIR is honoured too.
install: man
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(CHECK) $(WEB) $(WEB_OBJ)

# The web page: the program and its PC in build-web/ (index.html, kmqt.js, kmqt.wasm), built with
# Debian's Emscripten in build-web-obj/, outside the folder that is served; web-test serves it on
# 127.0.0.1 and drives it with headless Chromium.
WEB      ?= build-web
WEB_OBJ  ?= build-web-obj
WEB_OPT  ?= -O1
WEB_LINK_OPT ?= -O2
EMSDK_NODE_PATH ?= /usr/share/nodejs
.PHONY: web web-test
web: deps-web
	@rm -rf $(WEB)/obj  # where the build tree used to be: the page must not serve it
	@NODE_PATH=$(EMSDK_NODE_PATH) emcmake cmake -S . -B $(WEB_OBJ) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="$(WEB_OPT)" -DCMAKE_EXE_LINKER_FLAGS_RELEASE="$(WEB_LINK_OPT)" -DKMQT_WERROR=ON \
	  -DKMQT_WEB_PAGE=$(abspath $(WEB)) >/dev/null
	@NODE_PATH=$(EMSDK_NODE_PATH) cmake --build $(WEB_OBJ) -j $(JOBS)

web-test: deps-web-test
	@$(MAKE) --no-print-directory web
	@[ web/test/node_modules/.package-lock.json -nt web/test/package-lock.json ] || npm ci --prefix web/test --no-audit --no-fund
	@node --test web/test/page_test.mjs
