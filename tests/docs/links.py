#!/usr/bin/env python3
"""Every relative link in the project's Markdown files reaches a file, and
every "#anchor" a heading of that file (headings named as GitHub names them).

    links.py SOURCE_DIR     exit 0 when all resolve; else lists the broken ones
"""

import os
import re
import sys

LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)\)')
FENCE = re.compile(r'^```.*?^```', re.S | re.M)


def slug(heading):
    text = re.sub(r'[^\w\- ]', '', heading.strip().lower())
    return text.replace(' ', '-')


def anchors(path):
    with open(path, encoding='utf-8') as f:
        text = FENCE.sub('', f.read())
    return {slug(m.group(1)) for m in re.finditer(r'^#{1,6} (.+)$', text, re.M)}


def markdown_files(root):
    for folder, dirs, files in os.walk(root):
        # Builds and hidden folders are not the project's pages.
        dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
        for name in files:
            if name.endswith('.md'):
                yield os.path.join(folder, name)


def main():
    root = os.path.abspath(sys.argv[1])
    broken = []
    pages = sorted(markdown_files(root))
    for page in pages:
        with open(page, encoding='utf-8') as f:
            text = FENCE.sub('', f.read())
        for target in LINK.findall(text):
            if re.match(r'[A-Za-z][A-Za-z+.-]*:', target):
                continue
            path, _, fragment = target.partition('#')
            full = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            where = os.path.relpath(page, root)
            if not os.path.exists(full):
                broken.append(f'{where}: {target}: no such file')
            elif fragment and full.endswith('.md') and fragment not in anchors(full):
                broken.append(f'{where}: {target}: no such heading')
    for line in broken:
        print(line)
    print(f'{len(pages)} pages, {len(broken)} broken links')
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main())
