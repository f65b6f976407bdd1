#!/usr/bin/env bash
# scripts/run-studio with stand-ins for the two programs in a build folder of its own: the Core's
# lines reach the terminal with their prefix and the log, the Core stops when Studio ends, and a
# Core that cannot listen starts nothing.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# make_build NAME CORE_BODY: a build folder whose tarq-localcore runs CORE_BODY and whose tarq-studio
# notes that it ran and the Core's process id it could see.
make_build() {
  mkdir -p "$work/$1/localcore" "$work/$1/studio"
  printf '#!/usr/bin/env bash\necho $$ > "%s/core.pid"\n%s\n' "$work/$1" "$2" > "$work/$1/localcore/tarq-localcore"
  printf '#!/usr/bin/env bash\necho "studio ran with $TARQ_CORE_URL" > "%s/studio.ran"\nsleep 0.3\n' "$work/$1" \
    > "$work/$1/studio/tarq-studio"
  chmod +x "$work/$1/localcore/tarq-localcore" "$work/$1/studio/tarq-studio"
}

make_build good 'echo "tarq-localcore listening on http://127.0.0.1:8787"; echo "sign-in code for ada@example.org: 123456"; exec sleep 60'
# A Core left running holds the output open for the minute it sleeps.
started=$SECONDS
out=$(timeout 50 bash "$script" "$work/good" 2>&1)
rc=$?
[ $((SECONDS - started)) -lt 30 ] || fail "good: the Core outlived Studio"
[ $rc -eq 0 ] || fail "good: exit $rc: $out"
case "$out" in
  "Sign-in codes from the local Core show up here"*) ;;
  *) fail "good: the first line does not say where codes show: $out" ;;
esac
grep -qx 'local Core: tarq-localcore listening on http://127.0.0.1:8787' <<<"$out" || fail "good: no prefixed address line: $out"
grep -qx 'local Core: sign-in code for ada@example.org: 123456' <<<"$out" || fail "good: no prefixed code line: $out"
grep -qx 'sign-in code for ada@example.org: 123456' "$work/good/localcore.log" || fail "good: the log lacks the code"
grep -q 'studio ran with http://127.0.0.1:8787' "$work/good/studio.ran" 2>/dev/null || fail "good: Studio did not run"
core_pid=$(cat "$work/good/core.pid")
for _ in $(seq 50); do kill -0 "$core_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$core_pid" 2>/dev/null; then
  fail "good: the Core outlived Studio"
  kill "$core_pid"
fi

make_build taken 'echo "tarq-localcore: cannot listen on 127.0.0.1:8787: Address already in use" >&2; exit 1'
out=$(timeout 50 bash "$script" "$work/taken" 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "taken: exit 0"
grep -q 'local Core: tarq-localcore: cannot listen on 127.0.0.1:8787' <<<"$out" || fail "taken: the Core's line is not shown: $out"
[ ! -e "$work/taken/studio.ran" ] || fail "taken: Studio was started"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
