#!/usr/bin/python3
"""Reads an HTML page with python3's html.parser and prints, for every OBJECT element, its ID attribute and then
its style attribute on a line of its own, then its PARAM children in page order, one "name=value" a line (values as the parser decodes them)."""

import sys
from html.parser import HTMLParser


class Objects(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.inside = False
        self.lines = []

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        if tag == "object":
            self.inside = True
            self.lines.append("OBJECT id=" + str(values.get("id", "")))
            self.lines.append("style=" + str(values.get("style", "")))
        elif tag == "param" and self.inside:
            self.lines.append(str(values.get("name", "")) + "=" + str(values.get("value", "")))

    def handle_endtag(self, tag):
        if tag == "object":
            self.inside = False


def main():
    with open(sys.argv[1], encoding="cp1252") as f:
        parser = Objects()
        parser.feed(f.read())
    print("\n".join(parser.lines))


if __name__ == "__main__":
    main()
