"""doc_blocks.py - the fenced blocks of a Markdown page, each with the marker comment on the non-blank line
before it, for the tests that run what a page shows."""
import re

FENCE = re.compile(r"```(\w*)\s*")


def fenced_blocks(path, marker):
    """Every fenced block of the page at path, in order: (the match of the regular expression marker against
    the non-blank line before the block, or None; the block's language; its text with a final newline)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, i, previous = [], 0, ""
    while i < len(lines):
        opening = FENCE.fullmatch(lines[i])
        if not opening:
            if lines[i].strip():
                previous = lines[i]
            i += 1
            continue
        end = lines.index("```", i + 1)
        blocks.append((marker.fullmatch(previous.strip()), opening.group(1), "\n".join(lines[i + 1:end]) + "\n"))
        previous, i = "", end + 1
    return blocks
