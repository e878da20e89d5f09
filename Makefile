# Quillmore: `make run` builds and starts it under Wine, `make test` builds and runs every
# test. Both install what is missing on a fresh Debian 12 machine first.
SHELL := /bin/bash
BUILD ?= build
B := $(abspath $(BUILD))
WIN := $(B)/win
HOST := $(B)/host
# Tests own $(PREFIX); make run and make screenshot use their own prefixes holding the demo
# set, so what a person tries never changes what the tests see.
PREFIX := $(B)/wineprefix
PREFIXRUN := $(B)/wineprefix-run
PREFIX144 := $(B)/wineprefix-run144
JOBS ?= $(shell nproc)
WITH_WINE := tools/with-wine.sh

.PHONY: all deps build build-win build-host run server test test-host test-win dist screenshot bench bench-server fuzz clean

all: build

deps:
	@tools/install-deps.sh

$(WIN)/build.ninja: | deps
	@cmake -S . -B $(WIN) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DQLM_SERVER_BIN=$(HOST)/server/qlmr-server >/dev/null

$(HOST)/build.ninja: | deps
	@cmake -S . -B $(HOST) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

# The marks service's address and the administrator password's digest are build settings:
# `make dist QUILLMORE_SERVER_URL=https://marks.example.org QUILLMORE_ADMIN_PASSWORD_DIGEST=...`.
# Each build states both (empty when not given), so a value from an earlier command never
# slips into the next; only Quillmore.exe's start-up file depends on them.
QUILLMORE_SERVER_URL ?=
QUILLMORE_ADMIN_PASSWORD_DIGEST ?=

build-win: deps $(WIN)/build.ninja
	@cmake $(WIN) -DQUILLMORE_SERVER_URL='$(QUILLMORE_SERVER_URL)' \
	  -DQUILLMORE_ADMIN_PASSWORD_DIGEST='$(QUILLMORE_ADMIN_PASSWORD_DIGEST)' >/dev/null
	@cmake --build $(WIN) -j $(JOBS)

build-host: deps $(HOST)/build.ninja
	@cmake --build $(HOST) -j $(JOBS)

build: build-win build-host

test-host: build-host
	@cd $(HOST) && ctest --output-on-failure -j $(JOBS)

KEEPALIVE := --keepalive $(WIN)/desktop_keepalive.exe

# The Windows tests talk to the marks server of the Linux build.
test-win: build
	@$(WITH_WINE) --prefix $(PREFIX) $(KEEPALIVE) -- bash -c 'cd $(WIN) && ctest --output-on-failure'

test: build
	@cd $(HOST) && ctest --output-on-failure -j $(JOBS)
	@$(WITH_WINE) --prefix $(PREFIX) $(KEEPALIVE) -- bash -c 'cd $(WIN) && ctest --output-on-failure'

# make run and make screenshot start the local marks server with the demo junk marks and a
# demo administrator password (printed), and build Quillmore with its address and the
# password's digest; the server stops when they end.
DEMO_SERVER := $(B)/marks-demo
DEMO_URL := http://127.0.0.1:8787
demo_server_then = digest=$$(tools/demo-marks-server.sh $(DEMO_SERVER) $(HOST)/server/qlmr-server) && \
	$(MAKE) --no-print-directory build-win QUILLMORE_SERVER_URL=$(DEMO_URL) QUILLMORE_ADMIN_PASSWORD_DIGEST=$$digest && \
	{ $(1); rc=$$?; tools/marks-server.sh stop $(DEMO_SERVER); exit $$rc; }

run: build-host
	@$(call demo_server_then,$(WITH_WINE) --prefix $(PREFIXRUN) --own-display -- tools/run-quillmore.sh $(WIN)/Quillmore.exe)

dist: build-win
	@mkdir -p dist && cp $(WIN)/Quillmore.exe dist/Quillmore.exe && echo "dist/Quillmore.exe"

screenshot: build-host
	@mkdir -p screenshots
	@$(call demo_server_then,$(WITH_WINE) --prefix $(PREFIXRUN) -- tools/screenshot.sh $(WIN)/Quillmore.exe screenshots/quillmore-96dpi.png && \
	  $(WITH_WINE) --prefix $(PREFIX144) --dpi 144 -- tools/screenshot.sh $(WIN)/Quillmore.exe screenshots/quillmore-144dpi.png)
	@$(WITH_WINE) --prefix $(PREFIXRUN) -- tools/screenshot.sh $(WIN)/dialog_shots.exe screenshots/review-96dpi.png "清理残留 - Pixelmoor 图像编辑" review
	@$(WITH_WINE) --prefix $(PREFIXRUN) -- tools/screenshot.sh $(WIN)/dialog_shots.exe screenshots/progress-96dpi.png "清理残留" progress
	@$(WITH_WINE) --prefix $(PREFIX144) --dpi 144 -- tools/screenshot.sh $(WIN)/dialog_shots.exe screenshots/review-144dpi.png "清理残留 - Pixelmoor 图像编辑" review
	@$(WITH_WINE) --prefix $(PREFIXRUN) -- tools/screenshot.sh $(WIN)/dialog_shots.exe screenshots/password-96dpi.png "管理员模式" password
	@$(WITH_WINE) --prefix $(PREFIX144) --dpi 144 -- tools/screenshot.sh $(WIN)/dialog_shots.exe screenshots/password-144dpi.png "管理员模式" password

bench: build-win
	@$(WITH_WINE) --prefix $(B)/wineprefix-bench $(KEEPALIVE) -- bash -c 'set -e; for b in scan list start icons residue; do $(WIN)/wine-exec.sh $(WIN)/bench_$$b.exe; echo; done'
	@$(MAKE) --no-print-directory bench-server

# The marks server on loopback with the demo marks and a fresh database; Ctrl-C stops it.
server: build-host
	@tools/marks-server.sh run $(B)/server-run --port 8787 --seed server/demo-marks.json --bin $(HOST)/server/qlmr-server

# The marks server's list against nginx serving the same bytes (an optimised build of its own,
# without sanitizers).
bench-server: deps
	@tools/bench-server.sh $(B)/server-bench

# Each parser under libFuzzer (clang, build/fuzz) for FUZZ_SECONDS each, the corpora
# minimised back into fuzz/corpus/; FUZZ_TARGETS="a b" runs only those.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: deps
	@FUZZ_SECONDS='$(FUZZ_SECONDS)' FUZZ_TARGETS='$(FUZZ_TARGETS)' tools/fuzz.sh $(B)/fuzz

clean:
	rm -rf $(BUILD) dist screenshots
