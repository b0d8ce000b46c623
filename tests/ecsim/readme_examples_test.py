#!/usr/bin/env python3
"""The ecsim examples of the README and of `ecsim --help` do what their notes say.

Usage: readme_examples_test.py README.md path/to/ecsim

An example is a line of a command block (or of the help's examples) that starts with `ecsim `
or `$E ` (not a synopsis line such as `ecsim image FILE ...`). Its note says what it promises: `# exit N`, then after a colon any text, in which
every "double-quoted" part must show on the terminal (standard output or error). The examples of
each source run in order in one scratch folder, as a reader following the text would run them.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

EXAMPLE = re.compile(r"^(?:ecsim|\$E) (?!\[|image FILE|ec-bridge --shared-memory FILE)")
NOTE = re.compile(r"\s#\s*exit (\d+)(?::(.*))?$")


def readme_examples(path):
    lines = []
    in_fence = False
    with open(path, encoding="utf-8") as readme:
        for line in readme:
            if line.lstrip().startswith("```"):
                in_fence = not in_fence
                continue
            indented = line.startswith("    ") or (line.startswith("\t"))
            if (in_fence or indented) and EXAMPLE.match(line.strip()):
                lines.append(line.strip())
    return lines


def help_examples(ecsim):
    text = subprocess.run([ecsim, "--help"], capture_output=True, text=True, check=True).stdout
    section = text.split("Examples", 1)[1].split("\n\n", 1)[0]
    examples = []
    for line in section.splitlines():
        line = line.strip()
        if EXAMPLE.match(line):
            examples.append(line)
        elif line.startswith("# exit") and examples:  # a note on a line of its own
            examples[-1] += "   " + line
        elif line.startswith("# ") and examples and NOTE.search(examples[-1]):
            examples[-1] += " " + line[2:]  # the note goes on
    return examples


def run_examples(source, examples, ecsim):
    failures = 0
    if not examples:
        print(f"FAIL: {source}: no examples found")
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        for example in examples:
            note = NOTE.search(example)
            if note is None:
                print(f"FAIL: {source}: no '# exit N' note: {example}")
                failures += 1
                continue
            command = example[: note.start()].rstrip()
            status = int(note.group(1))
            quoted = re.findall(r'"([^"]+)"', note.group(2) or "")
            shell = re.sub(r"(^|&& )(?:ecsim|\$E) ", lambda m: m.group(1) + shlex.quote(ecsim) + " ",
                           command)
            result = subprocess.run(["bash", "-c", shell], cwd=scratch, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=120,
                                    env=dict(os.environ, E=ecsim))
            shown = result.stdout + result.stderr
            if result.returncode != status:
                print(f"FAIL: {source}: exit {result.returncode}, the note says {status}: {example}")
                print(result.stderr)
                failures += 1
            for text in quoted:
                if text not in shown:
                    print(f"FAIL: {source}: \"{text}\" not shown: {example}")
                    failures += 1
    return failures


def main():
    readme, ecsim = sys.argv[1], os.path.realpath(sys.argv[2])
    failures = run_examples("README", readme_examples(readme), ecsim)
    failures += run_examples("--help", help_examples(ecsim), ecsim)
    if failures == 0:
        print("every README and --help example does what its note says")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
