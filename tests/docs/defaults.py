#!/usr/bin/env python3
"""Every number that docs/linux.md's table of environment variables gives as
a variable's default is the one the code falls back to where it reads the
variable: in C++ the first return after the read (the value after the last
":" of a "?:", else the returned value), a named constant followed to its
constexpr; in a script the "${NAME:-DEFAULT}" of its expansion.

    defaults.py SOURCE_DIR     exit 0 when all agree; else lists the others
"""

import os
import re
import sys

ROW = re.compile(r'^\| (`[^|]*`) \| [^|]* \| ([^|]*) \|', re.M)
NUMBER = re.compile(r'^`?(0[xX][0-9a-fA-F]+|\d+)`?(?:\s|$)')
SOURCES = ('app', 'cards', 'core', 'operations', 'platform', 'service', 'standins', 'ui', 'copytool')
SCRIPTS = ('scripts/test', 'scripts/demo', 'scripts/common.sh', 'bench/run', 'tests/realcard/realcard')


def number(text):
    text = text.strip().rstrip('LlUu')
    match = re.fullmatch(r'0[xX][0-9a-fA-F]+|\d+', text)
    return int(text, 0) if match else None


def sources(root):
    for folder in SOURCES:
        for path, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith(('.cpp', '.h')):
                    with open(os.path.join(path, name), encoding='utf-8') as f:
                        yield os.path.relpath(os.path.join(path, name), root), f.read()


def value(expression, constants):
    """The number an expression of a number, a constant or their product is."""
    product = 1
    for factor in expression.split('*'):
        factor = factor.strip()
        found = number(factor)
        if found is None and factor in constants:
            found = value(constants[factor], constants)
        if found is None:
            return None
        product *= found
    return product


def code_defaults(root, name):
    """Each place that reads name, with the number it falls back to (None
    where none can be read)."""
    texts = dict(sources(root))
    constants = {}
    for text in texts.values():
        for m in re.finditer(r'constexpr\s+[\w:]+\s+(\w+)\s*=\s*([^;]+);', text):
            constants[m.group(1)] = m.group(2)
    places = []
    read = re.compile(r'(?:qEnvironmentVariable\w*|qgetenv)\s*\(\s*"' + re.escape(name) + r'"')
    for where, text in texts.items():
        for m in read.finditer(text):
            returned = re.search(r'\breturn\s+([^;]+);', text[m.end():])
            fallback = returned.group(1).rsplit(':', 1)[-1] if returned and '?' in returned.group(1) \
                else returned.group(1) if returned else ''
            places.append((where, value(fallback, constants)))
    expansion = re.compile(r'\$\{' + re.escape(name) + r':-([^}]*)\}')
    for script in SCRIPTS:
        path = os.path.join(root, script)
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                for m in expansion.finditer(f.read()):
                    places.append((script, number(m.group(1))))
    return places


def main():
    root = os.path.abspath(sys.argv[1])
    with open(os.path.join(root, 'docs', 'linux.md'), encoding='utf-8') as f:
        page = f.read()
    table = page[page.index('## Environment variables'):]
    table = table[:table.index('\n## ', 1)]
    wrong = []
    checked = 0
    for names, default in ROW.findall(table):
        documented = NUMBER.match(default.strip())
        if not documented:
            continue
        for name in re.findall(r'`([^`]+)`', names):
            checked += 1
            places = code_defaults(root, name)
            if not places:
                wrong.append(f'{name}: documented {documented.group(1)}, read nowhere with a default')
            for where, found in places:
                if found != int(documented.group(1), 0):
                    wrong.append(f'{name}: documented {documented.group(1)}, {where} falls back to {found}')
    for line in wrong:
        print(line)
    print(f'{checked} numeric defaults, {len(wrong)} that differ from the code')
    return 1 if wrong or checked == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
