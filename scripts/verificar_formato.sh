#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from the project's .clang-format,
# so that a review shows only real changes. Fix with:
#   git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror; then
  echo "verificar_formato: fontes fora do formato do projeto (.clang-format)." >&2
  exit 1
fi
echo "verificar_formato: $(git ls-files '*.h' '*.cpp' | wc -l) fontes no formato do projeto"
