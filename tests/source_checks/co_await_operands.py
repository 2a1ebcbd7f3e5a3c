#!/usr/bin/env python3
"""Refuses co_await expressions that build a braced temporary or a lambda.

GCC 12 (and QCoro's tasks on it) destroys a braced temporary (`T{...}`,
`{.title = ...}`), a lambda, or the class value a conditional operator picks,
made anywhere inside a co_await expression, twice once the coroutine resumes:
a use after free at every optimization level, that a run-time text (not a
static one) turns into a crash. Values returned by calls, named values and
concatenated texts are sound. Build such an argument, or the task, in a
statement of its own first and await the named thing.

Usage: co_await_operands.py <folder> [<folder> ...]; prints each offending
place and exits 1 when there is one.
"""
import re
import sys
from pathlib import Path


def strip(text: str) -> str:
    """Blanks comments and the contents of string and character literals."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1 : j]) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def operand(text: str, start: int) -> int:
    """Where the expression after a co_await ends: ';' or an unbalanced closer."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and c in ";,":
            break
        i += 1
    return i


LAMBDA = re.compile(r"\[[^\[\]]*\]\s*(\(|\{|mutable|->)")


def fault(expr: str):
    if LAMBDA.search(expr):
        return "a lambda"
    if "{" in expr:
        return "a braced temporary"
    if re.search(r"\?[^:]*:", expr):
        return "a conditional operator"
    return None


def check(path: Path):
    source = path.read_text(encoding="utf-8")
    text = strip(source)  # same length as the source, offsets agree
    for m in re.finditer(r"\bco_await\b", text):
        end = operand(text, m.end())
        what = fault(text[m.end() : end])
        if what:
            yield text.count("\n", 0, m.start()) + 1, source[m.end() : end].strip(), what


def main(folders):
    found = 0
    for folder in folders:
        for path in sorted(Path(folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for line, expr, what in check(path):
                found += 1
                flat = " ".join(expr.split())
                print(f"{path}:{line}: co_await over {what}: `co_await {flat}`")
    if found:
        print(f"\n{found} co_await expression(s) build a braced temporary, a lambda or a "
              "conditional value; build it, or the task, in a statement of its own first.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["src"]))
