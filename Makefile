# make build | make test | make demo. Each target installs what is missing
# (Debian packages) and then builds: build/linux (Linux x86_64), build/win32
# (the 32-bit Windows deliverables) and build/win64 (the same sources for
# 64-bit Windows, whose tests run under 64-bit Wine).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all setup build configure test demo bench clean

all: build

setup:
	@bash scripts/setup-deps.sh

configure: setup
	@bash scripts/fetch-sqlite.sh build/deps
	cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake -S . -B build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
	cmake -S . -B build/win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake

build: configure
	cmake --build build/linux -j $(JOBS)
	cmake --build build/win32 -j $(JOBS)
	cmake --build build/win64 -j $(JOBS)
	@mkdir -p build/all-tests
	@printf 'subdirs("%s" "%s" "%s")\n' "$(CURDIR)/build/linux" "$(CURDIR)/build/win32" \
	  "$(CURDIR)/build/win64" > build/all-tests/CTestTestfile.cmake

# Every test of both targets; Windows tests run inside one Wine session.
test: build
	bash scripts/wine-session.sh run -- \
	  ctest --test-dir build/all-tests --output-on-failure -j $(JOBS)

demo: build
	bash scripts/wine-session.sh run -- bash scripts/demo.sh

# The mPOS payment beside the test component's, and their ratio.
bench: configure
	cmake --build build/linux --target mpos_payment_bench -j $(JOBS)
	build/linux/mpos-bench/mpos_payment_bench

clean:
	rm -rf build
