#!/usr/bin/python3
"""Every option a command's --help lists is on the command's page of the manual, and every
option the page's tables give (a row beginning with it) is one that --help lists: the page and
the command cannot drift apart.  With subcommands (nucdef-plot curve, nucdef-surface merge),
the --help of each is read too.

    docs/check_options.py DOCS/commands NAME=BINARY...
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*)")
TABLE_OPTION = re.compile(r"^\|\s*`(--[a-z][a-z0-9-]*)")


def help_text(argv):
    done = subprocess.run(argv + ["--help"], capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(argv)} --help exits with status {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def subcommands(name, text):
    if name == "nucdef-plot":
        match = re.search(r"\{([a-z,]+)\}", text)
        return match.group(1).split(",") if match else []
    if name in ("nucdef-surface", "nucdef-search", "nucdef-chart"):
        return ["merge"]
    return []


def main():
    pages, failures = sys.argv[1], []
    for pair in sys.argv[2:]:
        name, binary = pair.split("=", 1)
        page = open(os.path.join(pages, name + ".md"), encoding="utf-8").read()
        top = help_text([binary])
        texts = [top] + [help_text([binary, sub]) for sub in subcommands(name, top)]
        listed = {o for t in texts for o in OPTION.findall(t)} - {"--help", "--version"}
        on_page = set(OPTION.findall(page))
        for option in sorted(listed - on_page):
            failures.append(f"{name}: {option} is in --help but not on docs/commands/{name}.md")
        tabled = {m.group(1) for line in page.splitlines() if (m := TABLE_OPTION.match(line))}
        for option in sorted(tabled - listed - {"--help", "--version"}):
            failures.append(f"{name}: docs/commands/{name}.md gives {option}, which --help does not list")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
