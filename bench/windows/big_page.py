#!/usr/bin/python3
"""Writes a page of <links> links, 8 a line, for the scale benchmark:

  big_page.py <links> <file>
"""
import sys

count, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w", encoding="utf-8") as out:
    out.write("<!doctype html><html><head><title>Links %d</title>"
              "<style>a{display:inline-block;width:110px;height:22px}</style></head><body>\n" % count)
    for i in range(count):
        out.write(f'<a href="#l{i}">Link {i}</a>' + ("<br>\n" if i % 8 == 7 else "\n"))
    out.write("</body></html>\n")
