#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of Tolvex in build-package/ (tolvex_<version>_<architecture>.deb), for the
# prefix /usr. Install it with: sudo apt-get install ./build-package/tolvex_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --packages-only
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The package needs the program and the tools only: installing must not wait for the tests to build.
# Debian's build flags with all its hardening (fortified functions, stack protector, read-only relocations
# bound at start), as a package that debhelper builds gets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" \
      -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
      -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build build-package -j"$(nproc)" --target tolvex_installed
(cd build-package && cpack -G DEB)
ls build-package/tolvex_*.deb
