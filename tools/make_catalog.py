#!/usr/bin/env python3
"""Builds a message catalogue for the self-extractor from a readable source.

  make_catalog.py SOURCE OUT [--encoding cp1252]

SOURCE is UTF-8, one entry a line: KIND|CONTEXT|TEXT|TRANSLATION, where KIND
is "s" (string-table message, empty CONTEXT) or "$" (dialog caption or
control text, CONTEXT the dialog's resource name). TEXT and TRANSLATION use
the catalogue's escapes: \\n line feed, \\r carriage return, \\t tab, \\"
double quote, \\\\ backslash. Special entries: "$|STARTDLG||120*110" scales
a dialog, "$|LTR|LTR|RTL" turns every dialog right-to-left. Lines starting
with "#" and empty lines are skipped.

OUT is written in the code page the self-extractor will run with (the
system's ANSI code page; cp1252 by default): the marker line, then for each
entry a comment line with the source text and the line key="translation".
"""
import sys
import zlib

ESCAPES = {'n': '\n', 'r': '\r', 't': '\t', '"': '"', '\\': '\\'}


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text) and text[i + 1] in ESCAPES:
            out.append(ESCAPES[text[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def key(kind, context, text, encoding):
    return '%08x' % zlib.crc32((kind + context + text).encode(encoding))


def main():
    args = sys.argv[1:]
    encoding = 'cp1252'
    if '--encoding' in args:
        i = args.index('--encoding')
        encoding = args[i + 1]
        del args[i:i + 2]
    source, out = args
    lines = ['***messages*** made by make_catalog.py from ' + source.split('/')[-1]]
    for number, line in enumerate(open(source, encoding='utf-8').read().splitlines(), 1):
        if not line or line.startswith('#'):
            continue
        parts = line.split('|')
        if len(parts) != 4 or parts[0] not in ('s', '$'):
            sys.exit('%s:%d: expected KIND|CONTEXT|TEXT|TRANSLATION' % (source, number))
        kind, context, text, translation = parts
        if '\n' in translation or '\r' in translation:
            sys.exit('%s:%d: line ends in a translation must be written as \\n' % (source, number))
        lines.append('; %s %s "%s"' % (kind, context, text))
        lines.append('%s="%s"' % (key(kind, context, unescape(text), encoding), translation))
    data = ('\r\n'.join(lines) + '\r\n').encode(encoding)
    if len(data) > 65536:
        sys.exit('%s: %d bytes; the self-extractor reads at most 65536' % (out, len(data)))
    open(out, 'wb').write(data)


if __name__ == '__main__':
    main()
