#!/usr/bin/env python3
"""Random runs of ecsim, each checked against what a firmware engineer relies on.

Usage: random_runs.py path/to/ecsim [--runs N] [--seed S] [--timeout SECONDS] [--keep]
       random_runs.py path/to/ecsim --replay RUN_SEED [--keep]

Each run happens in a scratch folder of its own and draws, from its own seed: the program
(ZYTBURNR or ZYTBURN2, in any case), ZYTBURNR's options (/p /r /e /m /f2 /k /i /c3 /h2, always
with /p or a power action), an image made with `ecsim image` (64 KiB, 40000 bytes, 128 KiB or
another size; another project, version or chip, for prompts answered by --keys), machine
options, faults of the README's table, and the files that were there before: each EC's flash
file (none, an earlier image or random bytes), "ECRom.bin" (sometimes read-only), a read-back
temporary, an old screen or trace. After the run:

  1. status 0 after a flash (not /r, not /e) shows "Flash Completely !" and the EC holds the
     image: its flash file starts with the image, a short image's 64 KiB half padded with 0xFF;
     status 0 after /e leaves the first 64 KiB of the main EC erased.
  2. status 3 changes no flash: each EC's flash is what it was loaded with (all 0xFF for a flash
     file that did not exist).
  3. "ECRom.bin" is either the file that was there before (or absent) or the first 64 KiB of the
     main EC's flash as the EC gives it (it is written by ZYTBURNR's /r alone, and a read-back
     does not change the flash); status 0 after /r means it is the EC's flash; a read-only
     "ECRom.bin" is never replaced.
  4. nothing is left behind: no file but those the run was given and those ecsim and the
     program write, no file the run was given changed but those, and ecsim's files saved.
  5. the status is a documented one, every line on standard error starts with "ecsim: " and the
     summary tells how the program ended, in agreement with the status.
  6. the EC the program does not flash is never touched, and the machine stays on unless a
     power action was chosen.

A failed run prints one line with its run seed, what went wrong, the command line and the files
it was given; `--replay RUN_SEED --keep` runs it again and keeps its folder. The last line is
`N passed, N failed`; the status is 1 when a run failed.
"""
import argparse
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

EC1_FLASH_SIZE = 128 * 1024
EC2_FLASH_SIZE = 64 * 1024
HALF = 64 * 1024  # a 64 KiB half of the image; also the size of the read-back
DOCUMENTED_STATUSES = {0, 1, 2, 3, 4, 64, 74, 124, 125}
FLASH1, FLASH2, SCREEN, TRACE = "ec1.bin", "ec2.bin", "s.txt", "t.txt"
READ_BACK = "ECRom.bin"
TEMPORARY = "ECROM000.TMP"
OLD_SCREEN = b"an old screen, not the run's\n"


def mixed_case(rng, text, chance):
    return "".join(c.swapcase() if c.isalpha() and rng.random() < chance else c for c in text)


class Run:
    """One random run: drawn from its seed, set up in a folder, run, checked."""

    def __init__(self, ecsim, seed):
        self.ecsim = ecsim
        self.seed = seed
        self.rng = random.Random(seed)
        self.given = {}  # name -> (bytes, read-only) of the files the run starts with
        self.described = []  # what the files the run was given are, for the report
        self.stuck = {1: [], 2: []}  # EC -> [(address, mask)]
        self.bad_reads = {1: [], 2: []}  # EC -> [(address, value, passes or None for all)]
        self.draw()

    # ---- drawing the run ----

    def draw(self):
        rng = self.rng
        self.zytburnr = rng.random() < 0.6
        name = "ZYTBURNR" if self.zytburnr else "ZYTBURN2"
        self.program = mixed_case(rng, name, 0.5 if rng.random() < 0.3 else 0)
        self.options = self.draw_options() if self.zytburnr else []
        self.read_back = "/r" in self.lower_options()
        self.erase_only = "/e" in self.lower_options() and not self.read_back
        self.image_name, self.image_args = self.draw_image()
        self.machine = self.draw_machine_options()
        self.faults = self.draw_faults()
        self.trace = rng.random() < 0.3

    def lower_options(self):
        return [option.lower() for option in self.options]

    def draw_options(self):
        rng = self.rng
        chosen = [option for option, chance in
                  (("/r", 0.3), ("/e", 0.15), ("/m", 0.25), ("/k", 0.3), ("/i", 0.2))
                  if rng.random() < chance]
        self.wants_128k = rng.random() < 0.3
        if self.wants_128k != (rng.random() < 0.1):  # now and then the size mode is wrong
            chosen.append("/f2")
        power = [option for option, chance in (("/p", 0.75), ("/c3", 0.2), ("/h2", 0.2))
                 if rng.random() < chance]
        chosen += power or [rng.choice(["/p", "/c3", "/h2"])]
        rng.shuffle(chosen)
        return [mixed_case(rng, option, 0.2) for option in chosen]

    def power_stays_on(self):
        """True when the program never switches the machine off: ZYTBURN2, or /p last of the
        power options (the last of /p, /c and /h is the one that counts)."""
        if not self.zytburnr:
            return True
        power = [option for option in self.lower_options() if option[:2] in ("/p", "/c", "/h")]
        return power[-1] == "/p"

    def draw_image(self):
        rng = self.rng
        if self.zytburnr and self.wants_128k:
            size = 131072
        else:
            size = rng.choices([65536, 40000, 131072, 70000, 1000], [55, 25, 8, 6, 6])[0]
        args = ["--size", str(size), "--seed", str(rng.randrange(1, 1 << 32))]
        if rng.random() < 0.2:
            args += ["--project", rng.choice(["OTHER", "ZY1401"])]
        version = rng.random()
        if version < 0.05:
            args += ["--no-version"]
        elif version < 0.25:
            args += ["--version", rng.choice(["2.00", "1.02.06"])]
        if rng.random() < 0.15:
            args += ["--chip", "20"]
        if rng.random() < 0.15:
            args += ["--fill", rng.choice(["ff", "zero"])]
        name = rng.choices(["rom.bin", "new.bin", "missing.bin"], [90, 7, 3])[0]
        return name, (None if name == "missing.bin" else args)

    def draw_machine_options(self):
        rng = self.rng
        options = []
        keys = rng.choices(["", "y", "n", "y,y", "y,n", "n,y"], [15, 40, 10, 22, 8, 5])[0]
        if keys:
            options += ["--keys", keys]
        if rng.random() < 0.1:
            options += ["--no-ac"]
        if rng.random() < 0.1:
            options += ["--ec-project", "OTHER"]
        if rng.random() < 0.1:
            options += ["--ec-version", "01.00"]
        if rng.random() < 0.1:
            options += ["--ec2-project", "OTHER"]
        if rng.random() < 0.1:
            options += ["--maker", "BF"]
        if rng.random() < 0.2:
            options += ["--power-delay-ms", rng.choice(["0", "1000"])]
        return options

    def draw_address(self, ec):
        """Mostly in the first 64 KiB, which every mode flashes and /r reads back."""
        rng = self.rng
        if ec == 2 or rng.random() < 0.75:
            return rng.choice([0, 0x100, 0x2000, 0x9000, 39999, 40000, 0xFFFF, rng.randrange(HALF)])
        return rng.choice([0x10000, 0x1FFFF, rng.randrange(HALF, EC1_FLASH_SIZE)])

    def draw_faults(self):
        rng = self.rng
        target = 1 if self.zytburnr else 2
        count = rng.choices([0, 1, 2, 3], [45, 35, 15, 5])[0]
        faults, kinds = [], set()
        while len(faults) < count:
            ec = target if rng.random() < 0.8 else 3 - target
            kind = rng.choices(["stall", "bad-read", "stuck", "mute", "slow", "kbc", "mem", "file"],
                               [14, 22, 10, 6, 6, 8, 8, 30])[0]
            if kind == "bad-read":
                address = self.draw_address(ec)
                if any(a == address for a, _, _ in self.bad_reads[ec]):
                    continue  # bad reads at one address add up; one each keeps them apart
                value = rng.randrange(256)
                passes = rng.choice([1, 1, 2, 3, 10, 11, None])
                self.bad_reads[ec].append((address, value, passes))
                faults.append(f"ec{ec}.bad-read={address:#x}:{value:#04x}:"
                              f"{'all' if passes is None else passes}")
                continue
            if kind == "stuck":
                address = self.draw_address(ec)
                mask = rng.choice([0x01, 0x80, 0xFF, rng.randrange(1, 256)])
                self.stuck[ec].append((address, mask))
                faults.append(f"ec{ec}.stuck={address:#x}:{mask:#04x}")
                continue
            key = kind if kind in ("kbc", "mem", "file") else f"ec{ec}.{kind}"
            if key in kinds:
                continue
            kinds.add(key)
            if kind == "stall":
                byte = rng.choice([1, 5, 100, 30000, 65536, 65537, 100000])
                ms = rng.choice(["1", "100", "2000", "20000", "forever"])
                faults.append(f"ec{ec}.stall={byte}:{ms}")
            elif kind == "mute":
                faults.append(f"ec{ec}.mute")
            elif kind == "slow":
                faults.append(f"ec{ec}.slow={rng.choice([1, 10, 100, 1000])}")
            elif kind == "kbc":
                faults.append(rng.choice(["kbc.dead", "kbc.silent"]))
            elif kind == "mem":
                faults.append(f"mem.fail={rng.randint(1, 4)}")
            else:
                faults.append(self.draw_file_fault())
        return faults

    def draw_file_fault(self):
        rng = self.rng
        operation = rng.choice(["open", "read", "rewind", "create", "write", "close", "rename"])
        name = rng.choices(["rom.bin", READ_BACK, TEMPORARY, "*"], [40, 25, 30, 5])[0]
        fault = f"file.{operation}-fails={name}"
        if operation in ("read", "write") and rng.random() < 0.6:
            fault += f":{rng.choice([0, 100, 32768, 40000, 65536, 70000, 100000])}"
        return fault

    # ---- setting up the folder ----

    def make_image(self, folder, name, args):
        result = subprocess.run([self.ecsim, "image", name] + args, cwd=folder,
                                capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise RuntimeError(f"ecsim image {shlex.join([name] + args)}: status "
                               f"{result.returncode}: {result.stderr.decode(errors='replace')}")
        with open(os.path.join(folder, name), "rb") as file:
            return file.read()

    def earlier_image(self, folder, size):
        """The bytes of another image, as an earlier flash of it left the EC: erased after it."""
        seed = str(self.rng.randrange(1, 1 << 32))
        image = self.make_image(folder, ".earlier", ["--size", str(min(size, HALF)), "--seed", seed,
                                                    "--version", "1.22"])
        os.remove(os.path.join(folder, ".earlier"))
        return image + b"\xff" * (size - len(image))

    def give(self, folder, name, data, read_only=False, what=""):
        path = os.path.join(folder, name)
        with open(path, "wb") as file:
            file.write(data)
        if read_only:
            os.chmod(path, 0o444)
        self.given[name] = (data, read_only)
        self.described.append(f"{name} ({what}{', read-only' if read_only else ''})")

    def set_up(self, folder):
        rng = self.rng
        if self.image_args is not None:
            image = self.make_image(folder, self.image_name, self.image_args)
            self.given[self.image_name] = (image, False)
            self.described.append(f"{self.image_name} (ecsim image {shlex.join(self.image_args)})")
        for name, size in ((FLASH1, EC1_FLASH_SIZE), (FLASH2, EC2_FLASH_SIZE)):
            kind = rng.choices(["none", "earlier image", "random bytes"], [40, 35, 25])[0]
            if kind == "earlier image":
                self.give(folder, name, self.earlier_image(folder, size), what=kind)
            elif kind == "random bytes":
                self.give(folder, name, rng.randbytes(size), what=kind)
        kind = rng.choices(["none", "earlier image", "random bytes", "short text"],
                           [45, 20, 20, 15])[0]
        if kind != "none":
            data = {"earlier image": lambda: self.earlier_image(folder, HALF),
                    "random bytes": lambda: rng.randbytes(HALF),
                    "short text": lambda: b"my old rom\n"}[kind]()
            self.give(folder, READ_BACK, data, read_only=rng.random() < 0.3, what=kind)
        if rng.random() < 0.1:
            self.give(folder, TEMPORARY, rng.randbytes(100), what="random bytes")
        if rng.random() < 0.2:
            self.give(folder, SCREEN, OLD_SCREEN, what="an old screen")
        if rng.random() < 0.2:
            self.give(folder, TRACE, b"an old trace\n", what="an old trace")

    def command(self):
        line = list(self.machine)
        line += ["--flash", FLASH1, "--flash2", FLASH2, "--screen", SCREEN]
        if self.trace:
            line += ["--trace", TRACE]
        for fault in self.faults:
            line += ["--fault", fault]
        return line + [self.program, self.image_name] + self.options

    # ---- running and checking ----

    def execute(self, folder, timeout):
        """Runs ecsim; (status or None when it timed out, stdout, stderr)."""
        process = subprocess.Popen([self.ecsim] + self.command(), cwd=folder,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            out, err = process.communicate(timeout=timeout)
            return process.returncode, out, err
        except subprocess.TimeoutExpired:
            process.terminate()
            try:
                out, err = process.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                out, err = process.communicate()
            return None, out, err

    def as_read(self, flash):
        """The first 64 KiB of the main EC's flash as every read gives it (stuck bits read as 0),
        and for each address the other byte a read-back may hold: the value of a bad read that
        the EC gave at least twice in a row, which no reader can tell from the flash."""
        view = bytearray(flash[:HALF])
        for address, mask in self.stuck[1]:
            if address < HALF:
                view[address] &= ~mask & 0xFF
        steady = {address: value for address, value, passes in self.bad_reads[1]
                  if address < HALF and (passes is None or passes >= 2)}
        return bytes(view), steady

    def check(self, folder, status, err, timeout):
        problems = []
        if status is None:
            problems.append(f"timed out after {timeout} s")
        files = {}  # name -> (contents, read-only) of each regular file
        written = (FLASH1, FLASH2, SCREEN, READ_BACK) + ((TRACE,) if self.trace else ())
        for root, dirs, names in os.walk(folder):
            for name in names + dirs:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, folder)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as file:
                        files[relative] = (file.read(), not os.stat(path).st_mode & 0o222)
                if relative not in self.given and (relative not in written
                                                   or relative not in files):
                    problems.append(f"4: {relative} left behind")
        if status is None:
            return problems

        # 5: a documented status, every message from ecsim, a summary that agrees.
        if status not in DOCUMENTED_STATUSES:
            problems.append(f"5: undocumented status {status}")
        elif status in (1, 2, 64):
            problems.append(f"5: status {status} for a valid command line")
        lines = err.decode("utf-8", errors="replace").splitlines()
        strays = [line for line in lines if not line.startswith("ecsim: ")]
        if not lines or strays:
            problems.append(f"5: standard error line not from ecsim: {(strays or [''])[0]!r}")
        summary = lines[-1] if lines else ""
        program = self.program.upper()
        if status in (0, 1, 2, 3, 4) and not summary.startswith(
                f"ecsim: {program} exit status {status};"):
            problems.append(f"5: summary does not say exit status {status}: {summary!r}")
        if status == 125 and not summary.startswith(f"ecsim: {program} hang: "):
            problems.append(f"5: status 125 without a hang in the summary: {summary!r}")
        if status == 124 and " before the program ended; " not in summary:
            problems.append(f"5: status 124 but the summary says {summary!r}")
        if status == 64:
            return problems  # nothing ran

        # 4: ecsim's own files are saved, the others as they were.
        if status != 74:
            for name, size in ((FLASH1, EC1_FLASH_SIZE), (FLASH2, EC2_FLASH_SIZE)):
                if name not in files or len(files[name][0]) != size:
                    problems.append(f"4: --flash file {name} not saved with {size} bytes")
            screen = files.get(SCREEN, (b"", False))[0]
            if len(screen.decode("utf-8", errors="replace").splitlines()) != 25:
                problems.append("4: --screen s.txt is not a 25-line screen")
            if self.trace and TRACE not in files:
                problems.append("4: --trace t.txt not saved")
        for name, (data, _) in self.given.items():
            if name not in written and files.get(name, (None,))[0] != data:
                problems.append(f"4: {name} changed" if name in files else f"4: {name} removed")

        loaded1 = self.given.get(FLASH1, (b"\xff" * EC1_FLASH_SIZE,))[0]
        loaded2 = self.given.get(FLASH2, (b"\xff" * EC2_FLASH_SIZE,))[0]
        ec1 = files.get(FLASH1, (None,))[0]
        ec2 = files.get(FLASH2, (None,))[0]
        image = self.given.get(self.image_name, (None,))[0]
        screen_text = files.get(SCREEN, (b"", False))[0].decode("utf-8", errors="replace")

        # 1: a flash that ended with status 0 left the image in the EC.
        flashed = ec1 if self.zytburnr else ec2
        if status == 0 and not self.read_back and not self.erase_only:
            if "Flash Completely !" not in screen_text:
                problems.append("1: status 0 after a flash without \"Flash Completely !\"")
            if image is None:
                problems.append("1: status 0 without an image")
            elif flashed is not None:
                expected = image + b"\xff" * max(0, HALF - len(image))
                if flashed[:len(expected)] != expected:
                    where = first_difference(flashed, expected)
                    problems.append(f"1: status 0 but {FLASH1 if self.zytburnr else FLASH2} "
                                    f"differs from the image at {where:#x}")
        if status == 0 and self.erase_only and ec1 is not None:
            erased = bytearray(b"\xff" * HALF)
            for address, mask in self.stuck[1]:
                if address < HALF:
                    erased[address] &= ~mask & 0xFF
            if ec1[:HALF] != erased:
                problems.append(f"1: status 0 after /e but {FLASH1} is not erased at "
                                f"{first_difference(ec1, erased):#x}")

        # 2: a refusal changed no flash.
        if status == 3:
            for name, before, after in ((FLASH1, loaded1, ec1), (FLASH2, loaded2, ec2)):
                if after is not None and after != before:
                    problems.append(f"2: status 3 but {name} changed at "
                                    f"{first_difference(after, before):#x}")

        # 6: the other EC is never touched; the machine stays on without a power action.
        other, before, after = ((FLASH2, loaded2, ec2) if self.zytburnr else (FLASH1, loaded1, ec1))
        if after is not None and after != before:
            problems.append(f"6: {other}, the EC {self.program} does not flash, changed at "
                            f"{first_difference(after, before):#x}")
        if self.power_stays_on() and (status == 124 or "; power on;" not in summary):
            problems.append(f"6: the machine did not stay on: {summary!r}")

        # 3: ECRom.bin is the old file or the EC's flash as it was loaded.
        old = self.given.get(READ_BACK)
        now = files.get(READ_BACK)
        unchanged = (now is None and old is None) or (
            now is not None and old is not None and now[0] == old[0])
        if not (self.zytburnr and self.read_back):
            if not unchanged:
                problems.append(f"3: {READ_BACK} written without /r")
        else:
            view, steady = self.as_read(loaded1)
            is_read_back = now is not None and same_read_back(now[0], view, steady)
            if not unchanged and not is_read_back:
                where = "" if now is None else (
                    f" (differs from the flash at {first_difference(now[0], view):#x})")
                problems.append(f"3: {READ_BACK} is neither the old file nor the EC's flash"
                                + where)
            if status == 0 and not is_read_back:
                problems.append(f"3: status 0 after /r but {READ_BACK} is not the EC's flash")
            if old is not None and old[1] and not (unchanged and now[1]):
                problems.append(f"3: the read-only {READ_BACK} was replaced")
            if ec1 is not None and ec1 != loaded1:
                problems.append(f"3: /r changed {FLASH1} at {first_difference(ec1, loaded1):#x}")
        return problems

    def perform(self, timeout, keep):
        """Sets up, runs and checks; the problems found, and the folder when it is kept."""
        folder = tempfile.mkdtemp(prefix="ecsim-random-")
        kept = None
        try:
            try:
                self.set_up(folder)
            except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
                return [f"setting up failed: {error}"], None
            status, _, err = self.execute(folder, timeout)
            self.status = status
            problems = self.check(folder, status, err, timeout)
            if problems and keep:
                kept = folder
            return problems, kept
        finally:
            if kept is None:
                shutil.rmtree(folder, ignore_errors=True)

    def report(self, problems, script, kept):
        status = "timed out" if getattr(self, "status", None) is None else f"status {self.status}"
        line = (f"FAIL run seed {self.seed}: {status}: {'; '.join(problems)} | command: "
                f"{shlex.join([self.ecsim] + self.command())} | given: "
                f"{', '.join(self.described) or 'nothing'} | replay: {script} ECSIM --replay "
                f"{self.seed} --keep")
        if kept:
            line += f" | kept in {kept}"
        return line


def first_difference(a, b):
    for index, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return index
    return min(len(a), len(b))


def same_read_back(data, view, steady):
    if len(data) != len(view):
        return False
    return all(data[i] == steady.get(i) for i in range(len(data)) if data[i] != view[i])


def main():
    parser = argparse.ArgumentParser(description="Random runs of ecsim with invariant checks.")
    parser.add_argument("ecsim")
    parser.add_argument("--runs", type=int, default=40, help="how many runs (default 40)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the runs' seeds (default 1)")
    parser.add_argument("--replay", type=int, metavar="RUN_SEED",
                        help="run only the run with this run seed, as a failure line names it")
    parser.add_argument("--timeout", type=float, default=120,
                        help="seconds a run may take (default 120)")
    parser.add_argument("--keep", action="store_true", help="keep the folders of failed runs")
    parser.add_argument("--verbose", action="store_true",
                        help="also print a line for each run that passed")
    args = parser.parse_args()
    ecsim = os.path.realpath(args.ecsim)
    if args.replay is not None:
        seeds = [args.replay]
    else:
        master = random.Random(args.seed)
        seeds = [master.getrandbits(32) for _ in range(args.runs)]
    passed = failed = 0
    for seed in seeds:
        run = Run(ecsim, seed)
        problems, kept = run.perform(args.timeout, args.keep)
        if problems:
            failed += 1
            print(run.report(problems, sys.argv[0], kept), flush=True)
        else:
            passed += 1
            if args.verbose:
                print(f"ok run seed {seed}: status {run.status}: "
                      f"{shlex.join(run.command())}", flush=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
