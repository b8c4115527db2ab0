#!/usr/bin/env bash
# Builds the pages (web/dist) for embedding: installs the lock file's packages when missing.
set -euo pipefail
web="$1"
cd "$web"
if [[ ! -d node_modules || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build -- --logLevel warn
