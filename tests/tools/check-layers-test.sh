#!/bin/bash
# scripts/check-layers.sh on small made-up trees: a clean one passes; one with
# a wrong include in each lower layer and a circle of headers fails, naming
# each wrong include by file and line and the circle by its headers.
#
#   check-layers-test.sh SCRIPT
set -u
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

expect() { # expect NAME EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

mkdir -p "$tree"/{Platform,Library,Classes,Resources,tools}
printf '#pragma once\n#include <vector>\n' > "$tree/Platform/View.h"
printf '#include "Platform/View.h"\n' > "$tree/Platform/View.cpp"
printf '#pragma once\n#include "Platform/View.h"\n' > "$tree/Library/Report.h"
printf '#include "Library/Report.h"\n#include "Platform/View.h"\n' > "$tree/Library/Report.cpp"
printf '#pragma once\n#include "Platform/View.h"\n' > "$tree/Resources/Layout.h"
printf '#pragma once\n#include "Library/Report.h"\n#include "Resources/Layout.h"\n' > "$tree/Classes/Screen.h"
printf '#include "Classes/Screen.h"\n' > "$tree/tools/scan.cpp"
printf '#include "Classes/Screen.h"\n#include "tools/Options.h"\n' > "$tree/main.cpp"

output=$("$script" "$tree" 2>&1)
expect "clean tree: exit status" 0 $?
expect "clean tree: output" "" "$output"

# A wrong include in each lower layer, and two headers including each other.
printf '#pragma once\n#include "Platform/View.h"\n#include "Classes/Screen.h"\n' > "$tree/Platform/Touch.h"
printf '#include "Library/Report.h"\n\n#include "Resources/Layout.h"\n' >> "$tree/Library/Report.cpp"
printf '  #  include "Classes/Screen.h"\n' >> "$tree/Resources/Layout.h"
printf '#pragma once\n#include "Classes/Model.h"\n' > "$tree/Classes/Store.h"
printf '#pragma once\n#include "Classes/Store.h"\n' > "$tree/Classes/Model.h"

output=$("$script" "$tree" 2>&1)
expect "wrong includes: exit status" 1 $?
expect "wrong includes: output" \
'Library/Report.cpp:5: #include "Resources/Layout.h": Library/ never includes Classes/ or Resources/
Platform/Touch.h:3: #include "Classes/Screen.h": Platform/ includes Platform/ only
Resources/Layout.h:3: #include "Classes/Screen.h": Resources/ includes Platform/ only
include cycle: Classes/Model.h -> Classes/Store.h -> Classes/Model.h
include cycle: Classes/Screen.h -> Resources/Layout.h -> Classes/Screen.h' "$output"

"$script" "$tree/missing" > /dev/null 2>&1
expect "missing tree: exit status" 2 $?

[ "$failures" -eq 0 ] && echo "check-layers: all cases pass"
exit $((failures > 0))
