#!/usr/bin/env python3
# Checks that includes point one way between the layers, and that no project
# headers include each other in a circle.
#
#   scripts/check-layers.sh [ROOT]
#
# Reads the `#include "..."` lines of every source and header under Platform/,
# Library/, Classes/, Resources/ and tools/, and main.cpp, in ROOT (the
# checkout this script lives in by default). Fails, listing each include as
# FILE:LINE, where a lower layer includes a higher one:
#   Platform/  knows nothing of the application: it includes Platform/ only;
#   Library/   never uses Classes/ or Resources/;
#   Resources/ builds views only: it includes Platform/ (and itself) only.
# Also fails on a circle of project headers including each other (an include
# is resolved against ROOT, where the build looks for it), printing the circle.
# Exit status: 0 clean, 1 a wrong include or a circle, 2 ROOT unreadable.
import os
import re
import sys

FOLDERS = ("Platform", "Library", "Classes", "Resources", "tools")
TOP_FILES = ("main.cpp",)
SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx")
HEADER_ENDINGS = (".h", ".hh", ".hpp")

# What each lower layer may not include from, and the rule it breaks.
FORBIDDEN = {
    "Platform": ({"Library", "Classes", "Resources", "tools"}, "Platform/ includes Platform/ only"),
    "Library": ({"Classes", "Resources"}, "Library/ never includes Classes/ or Resources/"),
    "Resources": ({"Library", "Classes", "tools"}, "Resources/ includes Platform/ only"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def sources(root):
    found = []
    for folder in FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(SOURCE_ENDINGS):
                    found.append(os.path.relpath(os.path.join(directory, name), root))
    for name in TOP_FILES:
        if os.path.isfile(os.path.join(root, name)):
            found.append(name)
    return sorted(p.replace(os.sep, "/") for p in found)


def includes(root, path):
    """(line number, included path) for each quoted include of `path`."""
    out = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                out.append((number, match.group(1)))
    return out


def layer(path):
    first = path.split("/", 1)[0]
    return first if "/" in path and first in FOLDERS else None


def wrong_include(source, included):
    """The rule `source` breaks by including `included`, or None."""
    own = layer(source)
    target = layer(os.path.normpath(included).replace(os.sep, "/"))
    if own not in FORBIDDEN or target is None:
        return None
    folders, rule = FORBIDDEN[own]
    return rule if target in folders else None


def cycles(graph):
    """For each group of headers that reach each other through includes, the
    shortest circle through its first header and the rest of the group."""
    # Tarjan's strongly connected components, iteratively.
    index = {}
    low = {}
    on_stack = set()
    stack = []
    groups = []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.add(member)
                    if member == node:
                        break
                if len(group) > 1 or node in graph.get(node, ()):
                    groups.append(group)
    circles = []
    for group in groups:
        # The shortest way from the group's first header back to itself.
        first = min(group)
        previous = {first: None}
        frontier = [first]
        circle = None
        while frontier and circle is None:
            following = []
            for node in frontier:
                for child in sorted(graph.get(node, ())):
                    if child == first:
                        circle = [child]
                        while node is not None:
                            circle.append(node)
                            node = previous[node]
                        break
                    if child in group and child not in previous:
                        previous[child] = node
                        following.append(child)
                if circle:
                    break
            frontier = following
        circles.append((list(reversed(circle)), sorted(group - set(circle))))
    return sorted(circles)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if len(argv) > 2 or not os.path.isdir(root):
        print(f"usage: {os.path.basename(argv[0])} [ROOT]  (ROOT: the checkout to check)", file=sys.stderr)
        return 2

    failed = False
    graph = {}
    for path in sources(root):
        try:
            found = includes(root, path)
        except OSError as error:
            print(f"{path}: cannot be read: {error.strerror}", file=sys.stderr)
            return 2
        if path.endswith(HEADER_ENDINGS):
            graph.setdefault(path, set())
        for number, included in found:
            why = wrong_include(path, included)
            if why:
                print(f'{path}:{number}: #include "{included}": {why}')
                failed = True
            target = os.path.normpath(included).replace(os.sep, "/")
            if (path.endswith(HEADER_ENDINGS) and target.endswith(HEADER_ENDINGS)
                    and os.path.isfile(os.path.join(root, target))):
                graph[path].add(target)

    for circle, others in cycles(graph):
        also = f" (also caught in it: {', '.join(others)})" if others else ""
        print("include cycle: " + " -> ".join(circle) + also)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
