#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a built Debian package with lintian: any error fails; warnings are listed.
# Usage: check-package.sh <package.deb>
set -euo pipefail
package=$1
lintian --fail-on error --display-level '>=warning' --info "$package"
