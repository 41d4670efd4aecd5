# SPDX-License-Identifier: GPL-3.0-or-later
# Runs `systemctl --user ARGS` in the service manager of every user who has one running (logged in, or
# lingering), as that user; a manager that does not answer is passed over.
in_user_managers() {
    for runtime in /run/user/*; do
        [ -S "$runtime/systemd/private" ] || continue
        user=$(getent passwd "${runtime##*/}" | cut -d: -f1)
        [ -n "$user" ] || continue
        runuser -u "$user" -- env XDG_RUNTIME_DIR="$runtime" systemctl --user "$@" >/dev/null 2>&1 || true
    done
}
