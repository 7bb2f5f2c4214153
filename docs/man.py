#!/usr/bin/python3
"""Turns a command's page of the manual (docs/commands/NAME.md) into the Markdown that
go-md2man makes its man page from: a title block, NAME (from the page's title), DESCRIPTION
(the page), pictures left out (a terminal cannot show them) and links to other pages named as
the man pages or manual pages they are.

    docs/man.py PAGE.md VERSION > NAME.1.md
"""
import re
import sys


def man_markdown(text, version):
    lines = text.split("\n")
    title = lines[0]
    match = re.match(r"# (\S+): (.*)", title)
    if not match:
        raise SystemExit(f"{sys.argv[1]}: the first line must be '# COMMAND: what it does'")
    name, what = match.groups()
    body = "\n".join(line for line in lines[1:] if not line.lstrip().startswith("!["))
    # A link to another command's page is that command's man page; to a topic, the manual's page.
    body = re.sub(r"\[([^\]]+)\]\((?:\.\./)?commands/([a-z-]+)\.md[^)]*\)", r"\1 (\2(1))", body)
    body = re.sub(r"\[([^\]]+)\]\(([a-z-]+)\.md[^)]*\)", r"\1 (\2(1))", body)
    body = re.sub(r"\[([^\]]+)\]\((?:\.\./)+([a-z/-]+)\.md[^)]*\)", r"\1 (the manual's page \2)", body)
    return (f'% {name} 1 "" "{version}" "nucdef manual"\n\n# NAME\n\n{name} - {what}\n\n'
            f"# DESCRIPTION\n{body}\n# SEE ALSO\n\nThe whole manual: docs/ in nucdef's sources, or its site "
            "(mkdocs build).\n")


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as page:
        sys.stdout.write(man_markdown(page.read(), sys.argv[2]))
