#!/usr/bin/env bash
# Runs lsp_test.lua in a headless Neovim, in a scratch copy of the examples,
# with the Neovim snippet of docs/editors.md as its only configuration and a
# `moxcfg` on the PATH that runs the built one. Skips (exit 77) without
# nvim.
set -euo pipefail

# run_nvim_test.sh DOCS_EDITORS_MD EXAMPLES_DIR MOXCFG_COMMAND...
docs=$1
examples=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v nvim >/dev/null 2>&1; then
  echo "nvim is not installed: skipping the Neovim client test"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/work"
cp "$examples"/*.json "$scratch/work/"
{
  echo '#!/bin/sh'
  printf 'exec'
  printf ' %q' "$@"
  echo ' "$@"'
} >"$scratch/bin/moxcfg"
chmod +x "$scratch/bin/moxcfg"

# The snippet: the lua block after the marker in docs/editors.md.
awk '/<!-- neovim-snippet -->/ { found = 1; next }
     found && /^```lua/ { inside = 1; next }
     inside && /^```/ { exit }
     inside { print }' "$docs" >"$scratch/init.lua"
if [ ! -s "$scratch/init.lua" ]; then
  echo "no Neovim snippet found in $docs"
  exit 1
fi

cd "$scratch/work"
PATH="$scratch/bin:$PATH" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_STATE_HOME="$scratch/state" timeout 60 nvim --headless --clean -u "$scratch/init.lua" -c "luafile $here/lsp_test.lua"
