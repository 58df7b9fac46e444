# make build | make test | make demo. Each target installs what is missing
# (Debian packages) and then builds: build/linux (Linux x86_64), build/win32
# (the 32-bit Windows deliverables, tested under 32-bit Wine) and build/win64
# (the same sources for 64-bit Windows, tested under 64-bit Wine).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all setup build test demo bench clean

all: build

setup:
	@bash scripts/setup-deps.sh
	@bash scripts/fetch-sqlite.sh build/deps

# Compiler and make output goes to build/logs/<tree>.log; one line per tree here.
build: setup
	@JOBS=$(JOBS) bash scripts/build.sh linux win32 win64

# Every test of the three trees; the Windows tests of each width run inside
# one Wine session of that width (32-bit Wine set up by scripts/x32.sh).
test: build
	@bash scripts/wine-session.sh run -- \
	  ctest --test-dir build/all-tests --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/wine-session.sh run -- bash scripts/demo.sh

# The mPOS payment beside the test component's, and their ratio.
bench: setup
	@JOBS=$(JOBS) bash scripts/build.sh linux
	build/linux/mpos-bench/mpos_payment_bench

clean:
	rm -rf build
