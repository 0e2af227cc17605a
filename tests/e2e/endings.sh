#!/bin/bash
# Every way the window can end, with a recording in progress: a quit (SIGINT,
# SIGTERM: the window's close) ends at once even during a fire sequence, as a
# normal end; a hang-up, a quit from the keyboard and the display's
# connection killed or the window destroyed from outside end with a one-line
# message and status 1; any other ending signal (SIGPIPE, SIGUSR1, SIGALRM)
# with a one-line message and its own status. Each time the
# recording is complete, replays, and no temporary file is left beside it.
#
#   bash endings.sh FLYOVER FLYOVER_HEADLESS DATADIR DESTROY_WINDOW
set -u

destroy_window=$(realpath "$4")
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

# The recording NAME.txt is complete, alone in the folder, and replays.
check_recording() {
  [ -f "$1.txt" ] || fail "$1: no recording"
  [ -z "$(find . -maxdepth 1 -name ".flyover-*")" ] || fail "$1: a temporary file was left beside the recording"
  local line words
  line=$(grep '^# replay: flyover-headless ' "$1.txt") || fail "$1: the recording has no replay line"
  read -r -a words <<<"${line#\# replay: flyover-headless }"
  "$headless" "${words[@]}" >replay.txt 2>&1 || fail "$1: the replay failed: $(cat replay.txt)"
}

# Ends run NAME with a signal (or the window killed or destroyed) a second
# into a fire sequence and expects its status within 3 s.
end_during_fire() {
  local name=$1 how=$2 status=$3
  FLYOVER_RECORD="$work/$name.txt" launch 1
  sleep 2
  hold ctrl 0.1
  sleep 1
  case $how in
    windowkill) xdotool windowkill "$window" ;;
    destroy) "$destroy_window" "$window" ;;
    *) kill "$how" "$flyover_pid" ;;
  esac
  for _ in $(seq 30); do
    kill -0 "$flyover_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$flyover_pid" 2>/dev/null && fail "$name: flyover was still running 3 s after $how"
  await_exit "after $how" "$status"
  check_recording "$name"
}

end_during_fire interrupted -INT 0
grep -q '^Average FPS: ' out.txt || fail "no Average FPS after SIGINT during a fire sequence"
grep -q '^[0-9]* key esc down$' interrupted.txt || fail "the quit was not recorded as Esc"

end_during_fire terminated -TERM 0
grep -q '^Average FPS: ' out.txt || fail "no Average FPS after SIGTERM"

end_during_fire hung-up -HUP 1
[ "$(cat err.txt)" = "flyover: hung up (SIGHUP)" ] || fail "SIGHUP said: $(cat err.txt)"

end_during_fire quit -QUIT 1
[ "$(cat err.txt)" = "flyover: quit from the keyboard (SIGQUIT)" ] || fail "SIGQUIT said: $(cat err.txt)"

# Any other signal that would end the program: the recording is kept, one
# line says which, and the signal ends the program as it would have.
for sig in PIPE USR1 ALRM; do
  end_during_fire "signal-$sig" "-$sig" $((128 + $(kill -l "$sig")))
  [ "$(cat err.txt)" = "flyover: ended by SIG$sig" ] || fail "SIG$sig said: $(cat err.txt)"
done

end_during_fire killed windowkill 1
[ "$(cat err.txt)" = "flyover: the connection to the display was lost" ] || fail "a lost display said: $(cat err.txt)"

end_during_fire destroyed destroy 1
grep -q '^flyover: the window is gone (X error: ' err.txt || fail "a destroyed window said: $(cat err.txt)"
[ "$(wc -l <err.txt)" = 1 ] || fail "a destroyed window said more than one line: $(cat err.txt)"

# Standard output a pipe nobody reads: the first line it prints ends the
# session by SIGPIPE, the recording kept.
FLYOVER_RECORD="$work/piped.txt" ASAN_OPTIONS=$window_asan timeout 20 "$flyover" 1 2>err.txt | (exit 0)
status=${PIPESTATUS[0]}
[ "$status" = $((128 + $(kill -l PIPE))) ] || fail "with standard output on a closed pipe flyover ended with $status"
check_recording piped

# Standard output closed: nothing the window prints lands in the recording.
FLYOVER_RECORD="$work/closed.txt" ASAN_OPTIONS=$window_asan env --default-signal=INT,QUIT "$flyover" 1 >&- 2>err.txt &
flyover_pid=$!
window=$(timeout 20 xdotool search --sync --name '^Flyover' | head -1)
[ -n "$window" ] || fail "no window appeared with standard output closed"
xdotool windowfocus "$window" 2>/dev/null
sleep 1
hold Escape 0.1
sleep 0.3
xdotool key space
await_exit "with standard output closed"
check_recording closed
grep -q '^terrain clock' closed.txt && fail "the terrain clock line went into the recording"

echo "ok: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, a killed and a destroyed window, a closed pipe and a closed standard output all keep the recording"
