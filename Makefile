# make build | make test | make demo. Each target installs what is missing
# (Debian packages) and then builds: build/linux (Linux x86_64), build/win32
# (the 32-bit Windows deliverables, tested under 32-bit Wine) and build/win64
# (the same sources for 64-bit Windows, tested under 64-bit Wine).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all setup build tree-name test test-other-route demo bench clean

all: build

setup:
	@bash scripts/setup-deps.sh
	@bash scripts/fetch-sqlite.sh build/deps

# Compiler and make output goes to build/logs/<tree>.log; one line per tree here.
build: setup
	@JOBS=$(JOBS) bash scripts/build.sh linux win32 win64

# A work tree in a folder whose files cannot be named (scripts/wine-locale.sh)
# stops here, before anything is built.
tree-name:
	@. scripts/wine-locale.sh && wine_can_name "$$(pwd -P)" machine_has_utf8_locale

# Every test of the three trees; the Windows tests of each width run inside
# one Wine session of that width (32-bit Wine set up by scripts/x32.sh).
# Then the smoke set below on the other 32-bit route, so that both routes
# run whatever the machine.
test: tree-name build
	@bash scripts/wine-session.sh run -- \
	  ctest --test-dir build/all-tests --output-on-failure -j $(JOBS)
	@$(OTHER_ROUTE_RUN)

# A smoke set of 32-bit tests on the route of scripts/x32.sh that the full
# run does not take (on a machine left to choose: native where the kernel
# runs no 32-bit programs, chroot where it does): the runner's tests, one test program per
# Windows driver and a session by hand. `make test` ends with it.
OTHER_ROUTE_TESTS := ^(runner_.*|hostcli_win_paths_outside_tree|bankterm_driver_tests|gateway_tests|emulator_com_tests)_win32$$
OTHER_ROUTE_RUN = own=$$(bash scripts/x32.sh route); \
other=$$(if [ "$$own" = native ]; then echo chroot; else echo native; fi); \
echo "test-other-route: the $$other route (the full run takes the $$own one)"; \
ZEMVO_X32_ROUTE=$$other ZEMVO_WINE_WIDTHS=32 bash scripts/wine-session.sh run -- \
  ctest --test-dir build/all-tests -R '$(OTHER_ROUTE_TESTS)' --output-on-failure -j $(JOBS)
test-other-route: tree-name build
	@$(OTHER_ROUTE_RUN)

demo: tree-name build
	@bash scripts/wine-session.sh run -- bash scripts/demo.sh

# The mPOS payment beside the test component's, and their ratio.
bench: setup
	@JOBS=$(JOBS) bash scripts/build.sh linux
	build/linux/mpos-bench/mpos_payment_bench

clean:
	rm -rf build
