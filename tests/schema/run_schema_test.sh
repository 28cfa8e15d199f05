#!/usr/bin/env bash
# Runs validate_examples.js with node and the modules that `npm ci` put
# beside it; skips (exit 77) when either is missing, so that a machine
# without node still builds and tests everything else.
set -euo pipefail

# run_schema_test.sh EXAMPLES_DIR MOXCFG_COMMAND...
examples=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed: skipping the schema validation"
  exit 77
fi
if [ ! -d "$here/node_modules/ajv" ]; then
  echo "ajv is not installed: run 'npm ci' in $here to validate the schemas"
  exit 77
fi
exec node "$here/validate_examples.js" "$examples" "$@"
