#!/usr/bin/env bash
# Runs client_test.js with node and the modules that `npm ci` put beside
# it; skips (exit 77) when either is missing, as the schema test does.
set -euo pipefail

# run_client_test.sh EXAMPLES_DIR MOXCFG_COMMAND...
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed: skipping the language server's client test"
  exit 77
fi
if [ ! -d "$here/node_modules/vscode-languageserver-protocol" ]; then
  echo "vscode-languageserver-protocol is not installed: run 'npm ci' in $here"
  exit 77
fi
exec node "$here/client_test.js" "$@"
