#!/usr/bin/env bash
# Checks a set of faulty files with moxcfg check --format sarif and validates
# the log with the SARIF multitool that `npm ci` put beside this script, with
# SARIF's own rules and GitHub code scanning's ("Sarif;Gh"). The multitool
# exits 0 even when it finds errors, so its report is searched for them.
# Skips (exit 77) when the multitool is not installed or cannot run here.
set -euo pipefail

# run_sarif_test.sh MOXCFG_COMMAND...
here=$(cd "$(dirname "$0")" && pwd)
multitool="$here/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool"
if [ ! -x "$multitool" ]; then
  echo "the SARIF multitool is not installed: run 'npm ci' in $here to validate SARIF"
  exit 77
fi
if [ "$(uname -m)" != x86_64 ]; then
  echo "the SARIF multitool runs on x86-64 only: skipping"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "product a/é"
# A finding with a note, one with a safe fix, one with an unsafe fix, a
# syntax error, a file that cannot be read, one under a folder whose name
# needs escaping in a URI, and one outside the root (an absolute URI).
cat > "product a/é/pipeline.json" <<'JSON'
{"name": "p", "stream": "s", "rootNodes": ["isp"],
 "nodes": [{"id": "isp", "Outputs": ["o"]}, {"id": "jpeg", "inputs": ["i"]}, {"id": "isp"}],
 "linkages": [{"from": {"name": "isp", "port": "o"}, "to": {"name": "jepg", "port": "i"}}]}
JSON
printf '{"session": {"usecase": {"facing": "back", "stream_list": [{"dir": "Output"}]}}}' \
  > "product a/session.json"
printf '{"nodes": [{"id": "a"},]}' > "product a/broken.json"
printf '{"nodes": [{"id": 1}]}' > outside.json
status=0
"$@" check --format sarif --sarif-root "product a" "product a/é/pipeline.json" \
  "product a/session.json" "product a/broken.json" "product a/missing.json" outside.json \
  > findings.sarif || status=$?
if [ "$status" -ne 1 ]; then
  echo "moxcfg check exited $status, not 1"
  exit 1
fi
if ! report=$("$multitool" validate --rule-kind "Sarif;Gh" findings.sarif 2>&1); then
  if echo "$report" | grep -q "ICU"; then
    echo "the SARIF multitool cannot start here (no ICU): skipping"
    exit 77
  fi
  echo "$report"
  exit 1
fi
echo "$report"
if echo "$report" | grep -E ': error [A-Z]+[0-9]+' >/dev/null; then
  echo "the SARIF log has errors"
  exit 1
fi
grep -q 'Analysis completed successfully' <<<"$report"
