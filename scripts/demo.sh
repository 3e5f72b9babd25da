#!/usr/bin/env bash
# Drives the demo robot live from a mocap stream, without a window:
#
#   vornix-replay (plays a bundled clip as a mocap server)
#     -> vornix-stream (retargets every frame onto robots/vornix_demo_humanoid)
#       -> one JSON datagram per frame to 127.0.0.1:9870, 90 a second
#         -> vornix-receive (stands in for the robot controller and shows what arrives)
#
# Installs the packages of the headless core, builds just these three programs (no editor,
# in build-headless/), runs them for about ten seconds (DEMO_SECONDS) and stops everything it
# started, also when something fails or on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

demo_seconds="${DEMO_SECONDS:-10}"
build_dir=build-headless
bin="$build_dir/bin"

scripts/install-deps.sh core
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNIX_BUILD_EDITOR=OFF -DVORNIX_BUILD_TESTS=OFF -DVORNIX_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target vornix-replay vornix-stream vornix-receive

work="$(mktemp -d)"
pids=()

# Ends every program this script started, the last started first (SIGTERM, then SIGKILL
# after 3 s), and removes the scratch folder. Runs on every exit: normal end, error, Ctrl-C,
# SIGTERM.
cleanup() {
  local i pid tries
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[i]}"
    kill -TERM "$pid" 2>/dev/null || true
    for ((tries = 0; tries < 30; tries++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "demo: interrupted"; exit 130' INT TERM

# The mocap server on a free port; it names the port in its first line.
"$bin/vornix-replay" --tcp-port 0 --udp-port 0 --quiet assets/clips/calm.bvh assets/clips/legs.bvh \
  > "$work/replay.out" &
pids+=($!)
mocap_port=""
for ((tries = 0; tries < 50; tries++)); do
  mocap_port="$(sed -n 's/^listening tcp=127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/replay.out")"
  [[ -n "$mocap_port" ]] && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "demo: the replay server did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$mocap_port" ]] || { echo "demo: the replay server did not report its port" >&2; exit 1; }
echo "demo: mocap server playing assets/clips on 127.0.0.1:$mocap_port"

# The receiver first, so it sees the stream from its first frame.
"$bin/vornix-receive" --seconds "$demo_seconds" \
  --joints left_shoulder_roll_joint,right_elbow_joint,left_hip_pitch_joint,left_knee_joint \
  > >(sed -u 's/^/[controller] /') 2>&1 &
receiver=$!
pids+=("$receiver")
sleep 0.2
kill -0 "$receiver" 2>/dev/null || { echo "demo: the receiver could not listen on 127.0.0.1:9870" >&2; exit 1; }

# Settings of our own, so the demo neither needs nor touches settings.json beside the program.
printf '{}' > "$work/settings.json"
"$bin/vornix-stream" --settings "$work/settings.json" --tcp-port "$mocap_port" robots/vornix_demo_humanoid \
  > >(sed -u 's/^/[stream]     /') 2>&1 &
pids+=($!)

wait "$receiver"
echo "demo: done"
