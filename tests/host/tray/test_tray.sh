#!/usr/bin/env bash
# The host's tray item with a real tray: the item is embedded once the App asks for it, a left
# click hides and shows the window, a second launch brings the hidden window back, and the
# item's menu ends the application with Q.
# Usage: test_tray.sh <path of zarvonetworks>
set -euo pipefail
host="$1"
for tool in Xvfb trayer xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)"; exit 1; }
done

scratch="$(mktemp -d /tmp/zarvo-tray-test.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in host trayer xvfb; do
    [ -s "$scratch/$log.log" ] && { echo "--- $log output"; cat "$scratch/$log.log"; }
  done
  exit 1
}
# wait_for <what> <command...>: polls the command until it succeeds (at most 120 s: a sanitizer
# build of the host starts slowly).
wait_for() {
  local what="$1"; shift
  for _ in $(seq 1200); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $what"
}
step() { echo "ok: $*"; }

# A display of our own, on a free number.
Xvfb -displayfd 3 -screen 0 800x900x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
wait_for "Xvfb" test -s "$scratch/display"
export DISPLAY=":$(head -1 "$scratch/display")"

# The tray: a panel at the top right that embeds XEmbed icons.
trayer --edge top --align right --widthtype pixel --width 200 --height 32 --SetDockType false \
  >"$scratch/trayer.log" 2>&1 &
pids+=($!)
trayerpid=$!
# (grep reads all its input here: with pipefail, grep -q could end the pipe early and fail it.)
panel_up() {
  kill -0 "$trayerpid" 2>/dev/null || fail "trayer ended"
  xwininfo -root -tree 2>/dev/null | grep '"panel": ("panel" "trayer")' >/dev/null
}
wait_for "the tray panel" panel_up

# The host, with its own data, runtime folder and a backend address that answers nothing. No
# session bus: the credential store then fails at once (instead of a keyring prompting on this
# display), and the tray is the X one even where a desktop's D-Bus tray is running.
mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
cat >"$scratch/settings.json" <<'JSON'
{"primaryEndpoint": "https://127.0.0.1:1/app",
 "proxyEndpoints": ["https://127.0.0.1:1/a/app", "https://127.0.0.1:1/b/app",
                    "https://127.0.0.1:1/c/app", "https://127.0.0.1:1/d/app"]}
JSON
export XDG_RUNTIME_DIR="$scratch/runtime" ZARVO_DATA_DIR="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       ZARVO_SETTINGS="$scratch/settings.json" QT_QPA_PLATFORM=xcb \
       DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"
# Under the sanitizers the host draws with Qt Quick's software renderer: the OpenGL drivers
# leave allocations behind from libraries they have unloaded by the time leaks are reported,
# which no suppression can name. The software renderer's own caches are suppressed.
if [ -n "${LSAN_OPTIONS:-}" ]; then
  export QT_XCB_GL_INTEGRATION=none QT_QUICK_BACKEND=software
fi
"$host" >"$scratch/host.log" 2>&1 &
hostpid=$!
pids+=($hostpid)

# Window ids from the window tree: the main window is the 400 x 680 top-level window; the
# tray icon is the host's window inside the panel; the menu is any other host window.
# Windows come and go while the tree is read, so xwininfo may fail now and then.
tree() { xwininfo -root -tree 2>/dev/null || true; }
host_windows() { tree | awk '/"zarvonetworks": \("zarvonetworks" "zarvonetworks"\)/'; }
main_window() { host_windows | awk '/ 400x680\+/ {print $1; exit}'; }
icon_window() { tree | awk '/"panel": \("panel" "trayer"\)/ {inpanel=1; depth=match($0,/[^ ]/); next}
  inpanel && match($0,/[^ ]/) <= depth {inpanel=0}
  inpanel && /"zarvonetworks"/ {print $1; exit}'; }
is_visible() { xwininfo -id "$1" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null; }
is_hidden() { ! is_visible "$1"; }
has_main() { [ -n "$(main_window)" ] && is_visible "$(main_window)"; }
has_icon() { [ -n "$(icon_window)" ]; }

wait_for "the main window" has_main
main="$(main_window)"
step "the window is shown ($main)"

# The onboarding screen asks for the item after the splash.
wait_for "the tray icon inside the panel" has_icon
icon="$(icon_window)"
grep "Creating shared status bar item" "$scratch/host.log" >/dev/null || fail "the host did not log the item's creation"
step "the tray item is embedded in the tray ($icon)"

# A left click toggles the window. Successive clicks land on points of the icon far apart, so
# that Qt never reads two of them as a double click (which shows the window once).
spot=0
click_icon() {  # click_icon <button>
  spot=$((1 - spot))
  xdotool mousemove --window "$icon" $((4 + 12 * spot)) $((4 + 18 * spot)) click "$1"
}
click_icon 1
wait_for "the window to hide after a click" is_hidden "$main"
kill -0 "$hostpid" || fail "the host ended when its window was hidden"
step "a click hides the window and the process keeps running"
click_icon 1
wait_for "the window to show after a second click" is_visible "$main"
step "a second click shows it again"

# A second launch hands over to the running instance, which shows its hidden window.
click_icon 1
wait_for "the window to hide" is_hidden "$main"
"$host" >"$scratch/second.log" 2>&1 || fail "the second launch failed: $(cat "$scratch/second.log")"
wait_for "the running instance to show its window" is_visible "$main"
kill -0 "$hostpid" || fail "the first instance ended"
step "a second launch shows the running instance's window"

# A right click opens the item's menu; Q chooses "Exit", which ends the application.
menu_window() { host_windows | awk -v main="$main" -v icon="$icon" '$1 != main && $1 != icon {print $1; exit}'; }
has_menu() { local m; m="$(menu_window)"; [ -n "$m" ] && is_visible "$m"; }
click_icon 3
wait_for "the tray menu" has_menu
xdotool windowfocus --sync "$(menu_window)" key q
host_ended() { ! kill -0 "$hostpid" 2>/dev/null; }
wait_for "the application to end after Exit" host_ended
set +e; wait "$hostpid"; code=$?; set -e
[ "$code" -eq 0 ] || fail "the host ended with code $code"
grep -q "Exiting application from window" "$scratch/host.log" || fail "Exit was not logged"
step "Q in the tray menu ends the application (exit code 0)"
echo "PASS"
