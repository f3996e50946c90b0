#!/usr/bin/env python3
"""Checks the include rules of the source tree and prints every violation.

- Only app/ (and the tests and benchmarks, which drive the window) may include app/ headers: the features reach
  the window through interfaces they declare themselves.
- Code of the QtCore libraries (every folder but app/, platform/qt/, tests/ and bench/) includes no widget header.
- The reading library (reading/) is standard C++: no Qt header, and of the project's headers only its own.
- The carried converter (converter/) includes no Qt header, and of the project's headers only its own and the
  compound-file reader's.
- The folders are layers: a folder includes only its own headers and those of the layers below it (the reading
  library at the bottom, then the converter and the platform seams, input discovery, the engine, the file list and
  the results, and at the top the two front ends).
- No loop between the files of one folder: X including Y (through X.h or X.cpp) and Y including X, or a longer ring.

Usage: check_includes.py ROOT WIDGET_HEADER_DIR   (exit 1 on a violation)
       check_includes.py --self-test ROOT WIDGET_HEADER_DIR   (plants a violation of each kind in a copy)
"""
import os
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
PROJECT_FOLDERS = ('app/', 'cli/', 'converter/', 'extract/', 'filelist/', 'inputs/', 'platform/', 'reading/',
                   'results/', 'tests/', 'bench/')
LAYERS = {'reading/': 0, 'converter/': 1, 'platform/': 1, 'inputs/': 2, 'extract/': 3, 'filelist/': 4,
          'results/': 4, 'app/': 5, 'cli/': 5}
STANDARD_ONLY = {'reading/': ('reading/',), 'converter/': ('converter/', 'reading/cfb/')}
SOURCE_ENDINGS = ('.cpp', '.h', '.hpp', '.cc')
WINDOW_FOLDERS = ('app/', 'platform/qt/', 'tests/', 'bench/')
SKIPPED = ('build', 'build-fuzz', '.git')


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith('build')]
        for name in files:
            if name.endswith(SOURCE_ENDINGS):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, '/'), path


def violations(root, widget_headers):
    found = []
    for relative, path in sorted(sources(root)):
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        in_window = relative.startswith(WINDOW_FOLDERS)
        for included in INCLUDE.findall(text):
            if included.startswith('app/') and not in_window:
                found.append(f'{relative}: includes {included}, but only the window may')
            header = included.split('/')[-1]
            widget = included.startswith('QtWidgets/') or header in widget_headers
            if widget and not in_window:
                found.append(f'{relative}: includes the widget header {included} in QtCore-only code')
            mine = next((f for f in LAYERS if relative.startswith(f)), None)
            theirs = next((f for f in LAYERS if included.startswith(f)), None)
            if mine and theirs and mine != theirs and LAYERS[theirs] >= LAYERS[mine]:
                found.append(f'{relative}: includes {included}, from a layer not below {mine}')
            for folder, allowed in STANDARD_ONLY.items():
                if not relative.startswith(folder):
                    continue
                if re.match(r'Q|Qt[A-Z]', included):
                    found.append(f'{relative}: includes the Qt header {included} in standard C++ code')
                elif included.startswith(PROJECT_FOLDERS) and not included.startswith(allowed):
                    found.append(f'{relative}: includes {included}, outside what {folder} may use')
    return found + loops(root)


def loops(root):
    """Rings of includes between the files of one folder, a file being X.h and X.cpp together."""
    edges = {}
    for relative, path in sources(root):
        if relative.startswith(('tests/', 'bench/')):
            continue
        node = os.path.splitext(relative)[0]
        folder = os.path.dirname(relative)
        with open(path, encoding='utf-8', errors='replace') as f:
            for included in INCLUDE.findall(f.read()):
                target = os.path.splitext(included)[0]
                if os.path.dirname(included) == folder and target != node:
                    edges.setdefault(node, set()).add(target)
    found, done = [], set()

    def visit(node, trail):
        if node in trail:
            ring = trail[trail.index(node):] + [node]
            if frozenset(ring) not in done:
                done.add(frozenset(ring))
                found.append(f'{node}: include loop {" -> ".join(ring)}')
            return
        if node in finished:
            return
        for target in sorted(edges.get(node, ())):
            visit(target, trail + [node])
        finished.add(node)

    finished = set()
    for node in sorted(edges):
        visit(node, [])
    return found


def main(argv):
    self_test = argv[1:2] == ['--self-test']
    args = argv[2:] if self_test else argv[1:]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root, widget_dir = args
    widget_headers = {n for n in os.listdir(widget_dir) if n.startswith('Q')}
    if not self_test:
        found = violations(root, widget_headers)
        for line in found:
            print(line)
        print(f'include rules: {len(found)} violation(s)')
        return 1 if found else 0

    # The check must fail on a planted violation of each rule, and on nothing else.
    with tempfile.TemporaryDirectory() as copy:
        for folder in ('app', 'extract', 'filelist', 'inputs', 'results', 'platform', 'cli', 'converter', 'reading'):
            if os.path.isdir(os.path.join(root, folder)):
                shutil.copytree(os.path.join(root, folder), os.path.join(copy, folder))
        clean = violations(copy, widget_headers)
        plants = {'results/Planted.cpp': '#include "app/Form1.h"\n',
                  'extract/Planted.h': '#include <QPushButton>\n',
                  'platform/Planted.cpp': '#include <QtWidgets/QWidget>\n',
                  'reading/mail/Planted.cpp': '#include <QString>\n',
                  'reading/pst/Planted.h': '#include "extract/Engine.h"\n',
                  'converter/Planted.cpp': '#include "reading/people/Collector.h"\n',
                  'results/PlantedLoop.h': '#include "results/PlantedLoop2.h"\n',
                  'extract/PlantedUp.cpp': '#include "results/ListFilters.h"\n',
                  'filelist/PlantedSide.h': '#include "results/ListFilters.h"\n'}
        # The other half of the planted loop: a violation only together with its plant.
        partners = {'results/PlantedLoop2.cpp': '#include "results/PlantedLoop.h"\n'}
        for name, text in {**plants, **partners}.items():
            with open(os.path.join(copy, name), 'w') as f:
                f.write(text)
        planted = violations(copy, widget_headers)
        for name in {**plants, **partners}:
            os.remove(os.path.join(copy, name))
        where = [v.split(':')[0] for v in planted]
        caught = [name for name in plants if name in where or os.path.splitext(name)[0] in where]
        print(f'clean copy: {len(clean)} violation(s); planted: {len(plants)}, caught: {len(caught)}; '
              f'after removing the plants: {len(violations(copy, widget_headers))}')
        stems = set(plants) | {os.path.splitext(name)[0] for name in plants}
        return 0 if not clean and len(caught) == len(plants) and all(w in stems for w in where) else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
