# The two commands of the README, and the steps they are made of.
.PHONY: deps configure build test test-asan fuzz bench demo package check-package ansible-collection clean

JOBS ?= $(shell nproc)

deps:
	scripts/install-deps

configure: deps
	cmake --preset default

build: configure
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

bench: build
	build/bin/uprovia-bench-link
	build/bin/uprovia-bench-upgrade
	build/bin/uprovia-bench-soak
	build/bin/uprovia-bench-fleet
	build/bin/uprovia-bench-tcp-fleet

demo: build
	scripts/demo

# build/uprovia_<version>_<arch>.deb; scripts/check-package builds and checks it.
package: build
	cmake --build --preset default --target package

check-package:
	scripts/check-package

# build/uprovia-station-<version>.tar.gz, for ansible-galaxy collection install.
ansible-collection: deps
	ansible-galaxy collection build ansible --output-path build --force

clean:
	rm -rf build build-asan build-fuzz
