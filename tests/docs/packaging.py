#!/usr/bin/env python3
"""What the installed program brings besides itself agrees with the source:
- the application id (CMake's VELMOR_APP_ID) names the menu entry, its icon,
  the metadata and its launchable;
- the version and date of the release are the same in CMake's project,
  debian/changelog, the metadata's newest release and the manual page;
- the polkit rule shipped as an example is the README's;
- the manual page describes every variable of docs/linux.md's table that
  the program, its format and disk check read, with the table's numeric
  default.

    packaging.py SOURCE_DIR     exit 0 when all agree; else lists the others
"""

import email.utils
import os
import re
import sys
import xml.etree.ElementTree as ET

ROW = re.compile(r'^\| ([^|]*) \| ([^|]*) \| ([^|]*) \|', re.M)
READERS = ('the program', 'the format', 'the disk check', 'the restore')


def read(root, *path):
    with open(os.path.join(root, *path), encoding='utf-8') as f:
        return f.read()


def man_entries(page):
    """Each variable the manual page describes (a .TP entry in ENVIRONMENT)
    with the text of its entry."""
    environment = page.split('.SH ENVIRONMENT', 1)[-1].split('.SH ', 1)[0]
    entries = {}
    for entry in environment.split('.TP\n')[1:]:
        head, _, text = entry.partition('\n')
        for name in re.findall(r'[A-Za-z_][A-Za-z0-9_]*', re.sub(r'"[^"]*"', ' ', head.split(None, 1)[-1])):
            entries[name] = text
    return entries


def main(root):
    faults = []
    cmake = read(root, 'CMakeLists.txt')
    app_id = re.search(r'^set\(VELMOR_APP_ID (\S+)\)', cmake, re.M).group(1)
    version = re.search(r'^project\(velmor-renew VERSION ([0-9.]+)', cmake, re.M).group(1)

    desktop_name = app_id + '.desktop'
    desktop = read(root, 'dist', desktop_name)
    icon = re.search(r'^Icon=(.*)$', desktop, re.M)
    if not icon or icon.group(1) != app_id:
        faults.append(f'{desktop_name}: Icon is not {app_id}')
    metainfo = ET.parse(os.path.join(root, 'dist', app_id + '.metainfo.xml')).getroot()
    if metainfo.findtext('id') != app_id:
        faults.append(f'the metadata\'s id is {metainfo.findtext("id")}, not {app_id}')
    if metainfo.findtext('launchable') != desktop_name:
        faults.append(f'the metadata\'s launchable is {metainfo.findtext("launchable")}, not {desktop_name}')

    changelog = read(root, 'debian', 'changelog')
    head = re.match(r'velmor-renew \(([^)]+)\)', changelog)
    trailer = re.search(r'^ -- .*?>  (.+)$', changelog, re.M)
    changelog_date = email.utils.parsedate_to_datetime(trailer.group(1)).date().isoformat()
    release = metainfo.find('releases/release')
    page = read(root, 'dist', 'velmor-renew.1')
    title = re.search(r'^\.TH \S+ 1 (\S+) "velmor-renew ([^"]+)"', page, re.M)
    for where, found, date in (('debian/changelog', head.group(1), changelog_date),
                               ('the metadata\'s newest release', release.get('version'), release.get('date')),
                               ('the manual page', title.group(2), title.group(1))):
        if found != version:
            faults.append(f'{where} gives version {found}, CMake\'s project {version}')
        if date != changelog_date:
            faults.append(f'{where} gives the date {date}, debian/changelog {changelog_date}')

    rule = re.search(r'```js\n(.*?)```', read(root, 'README.md'), re.S).group(1)
    if rule not in read(root, 'dist', '50-velmor-renew.rules'):
        faults.append('dist/50-velmor-renew.rules does not hold the README\'s polkit rule')

    entries = man_entries(page)
    for names, readers, default in ROW.findall(read(root, 'docs', 'linux.md')):
        if not any(reader in readers for reader in READERS):
            continue
        number = re.match(r'`?(0[xX][0-9a-fA-F]+|\d+)', default.strip())
        for name in re.findall(r'`([^`]+)`', names):
            if name not in entries:
                faults.append(f'the manual page does not describe {name}')
            elif number and not re.search(r'\b' + re.escape(number.group(1)) + r'\b', entries[name]):
                faults.append(f'the manual page does not give {name}\'s default {number.group(1)}')
    return faults


if __name__ == '__main__':
    found = main(sys.argv[1])
    for fault in found:
        print(fault)
    sys.exit(1 if found else 0)
