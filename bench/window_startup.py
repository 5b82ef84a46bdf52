#!/usr/bin/env python3
"""The desktop window's start-up cost against a bare GTK + WebKitGTK window, in one run.

    cmake --build build --target morvek morvek-bare-window morvek-reference-platform
    python3 bench/window_startup.py [--runs 5] [--before OLD-MORVEK] [--json figures.json]

Both programs start on one private Xvfb server, in turn, each with a fresh HOME and no session
bus (so no real keyring is touched); morvek reads its templates from the reference platform.
Per program: the time from spawning it to its "page got its first answer" log line (median and
minimum over the runs) and to each milestone on the way, the resident memory of it and of its
WebKit processes about a second later, the size of its file, and each figure's ratio to the
bare window's. --before adds an earlier build of morvek to the same rounds, so that a change
is measured before and after under the same conditions. Standard library only.
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

FIRST_ANSWER = 'msg="page got its first answer"'
# The log lines that split a start-up, in the order they usually come: both programs write
# them, except the manifest's, which only morvek fetches.
MILESTONES = [
    ("window_shown", 'msg="window shown"', "window shown"),
    ("manifest", 'msg="templates manifest fetched"', "manifest fetched"),
    ("web_process", 'msg="web process up"', "web process up"),
    ("loaded", 'msg="page loaded"', "page loaded"),
    ("first_call", 'msg="page made its first call"', "first call"),
    ("first_answer", FIRST_ANSWER, "first answer"),
]


class BenchError(Exception):
    pass


def ms(nanoseconds):
    return nanoseconds / 1e6


# --- processes -------------------------------------------------------------------------------


def process_table():
    """Every process's parent and name, from /proc."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
            # The name sits in parentheses and may itself hold ") "; the fields after it don't.
            after = stat[stat.rindex(")") + 2 :].split()
            ppid = int(after[1])
            argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except (OSError, ValueError, IndexError):
            continue  # gone meanwhile
        name = os.path.basename(argv0) if argv0 else stat[stat.index("(") + 1 : stat.rindex(")")]
        table[pid] = (ppid, name)
    return table


def descendants(root):
    """The pids below root, with their names, at any depth."""
    table = process_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], list(children.get(root, []))
    while todo:
        pid = todo.pop()
        found.append((pid, table[pid][1]))
        todo.extend(children.get(pid, []))
    return found


def status_kib(pid, field):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def pss_kib(pid):
    """Proportional set size: shared pages split between their users, so sums don't overcount."""
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def memory_of(pid):
    """VmRSS and PSS (KiB) of the program and of its descendants, grouped by kind."""
    groups = {"program": [pid], "web": [], "network": [], "other": []}
    children = descendants(pid)
    for child, name in children:
        if name == "WebKitWebProcess":
            groups["web"].append(child)
        elif name == "WebKitNetworkProcess":
            groups["network"].append(child)
        else:
            groups["other"].append(child)
    figures = {}
    for group, pids in groups.items():
        figures[f"rss_{group}_kib"] = sum(status_kib(p, "VmRSS") or 0 for p in pids)
        figures[f"pss_{group}_kib"] = sum(pss_kib(p) or 0 for p in pids)
    figures["web_processes"] = len(groups["web"])
    figures["other_processes"] = sorted(
        {name for _, name in children} - {"WebKitWebProcess", "WebKitNetworkProcess"})
    figures["rss_total_kib"] = sum(figures[f"rss_{g}_kib"] for g in groups)
    figures["pss_total_kib"] = sum(figures[f"pss_{g}_kib"] for g in groups)
    return figures


class Program:
    """A started program whose standard error is read line by line, each line timestamped."""

    def __init__(self, argv, env, started_ns):
        self.started_ns = started_ns
        self.lines = []  # (monotonic ns, text)
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.process = subprocess.Popen(
            argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stderr:
            arrived = time.monotonic_ns()
            with self.changed:
                self.lines.append((arrived, raw.decode(errors="replace").rstrip("\n")))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, pattern, timeout):
        """The arrival time of the first line holding pattern, or None."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for arrived, text in self.lines:
                    if pattern in text:
                        return arrived
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    return None
                self.changed.wait(min(left, 0.5))

    def first_arrival(self, pattern):
        with self.lock:
            return next((arrived for arrived, text in self.lines if pattern in text), None)

    def log(self):
        with self.lock:
            return "\n".join(text for _, text in self.lines)

    def stop(self, timeout):
        """SIGTERM, then the exit status; None when it had to be killed."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            return None
        self.reader.join(timeout)
        return status

    def kill(self):
        # Children the program left behind first, found while it still exists to be their parent.
        for pid, _ in descendants(self.process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def outliving(children, timeout):
    """Those of a program's former children still running after timeout seconds. A pid is only
    taken to be the same process while it keeps its name."""
    deadline = time.monotonic() + timeout
    while True:
        table = process_table()
        left = [(pid, name) for pid, name in children if pid in table and table[pid][1] == name]
        if not left or time.monotonic() >= deadline:
            return left
        time.sleep(0.1)


def start_xvfb(work):
    """A private X server; its display number comes back on a pipe once it accepts clients."""
    read_end, write_end = os.pipe()
    log = open(work / "xvfb.log", "wb")
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,),
        start_new_session=True)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 60)
    number = os.read(read_end, 64).decode().strip() if ready else ""
    # The read end stays open while the server runs: Xvfb writes its number again when it
    # resets, and a write into a closed pipe is fatal to it.
    if not number.isdigit():
        xvfb.kill()
        xvfb.wait()
        raise BenchError("Xvfb did not start:\n" + (work / "xvfb.log").read_text(errors="replace"))
    return xvfb, f":{number}"


def start_platform(path):
    platform = subprocess.Popen(
        [str(path), "--port", "0"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, start_new_session=True)
    ready, _, _ = select.select([platform.stdout], [], [], 30)
    line = platform.stdout.readline().decode(errors="replace") if ready else ""
    found = re.search(r" listening on (http\S+)", line)
    if not found:
        platform.kill()
        platform.wait()
        raise BenchError(f"the reference platform did not start: {line!r}")
    # Keeps reading, so that its request log never fills the pipe and blocks it.
    threading.Thread(target=lambda: [None for _ in platform.stdout], daemon=True).start()
    return platform, found.group(1)


# --- sizes -----------------------------------------------------------------------------------


def loaded_bytes(path):
    """The bytes of an ELF file's sections that are loaded into memory: the file's size without
    debug information and symbol tables."""
    with open(path, "rb") as elf:
        header = elf.read(64)
        if header[:4] != b"\x7fELF" or header[4] != 2:
            return None
        order = "<" if header[5] == 1 else ">"
        (shoff,) = struct.unpack_from(order + "Q", header, 0x28)
        shentsize, shnum = struct.unpack_from(order + "HH", header, 0x3A)
        elf.seek(shoff)
        table = elf.read(shentsize * shnum)
    total = 0
    for index in range(shnum):
        kind, flags = struct.unpack_from(order + "IQ", table, index * shentsize + 4)
        (size,) = struct.unpack_from(order + "Q", table, index * shentsize + 0x20)
        if flags & 0x2 and kind != 8:  # SHF_ALLOC, and not SHT_NOBITS (.bss takes no file bytes)
            total += size
    return total


def folder_bytes(folder):
    return sum(f.stat().st_size for f in Path(folder).rglob("*") if f.is_file())


# --- one measurement -------------------------------------------------------------------------


def measure(name, argv, base_env, work, run, args):
    home = Path(tempfile.mkdtemp(prefix=f"{name}-{run}-", dir=work))
    env = dict(base_env, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_STATE_HOME=str(home / ".local" / "state"))
    (home / ".config").mkdir()
    children = []
    started = time.monotonic_ns()
    program = Program(argv, env, started)
    try:
        answered = program.wait_for(FIRST_ANSWER, args.timeout)
        if answered is None:
            raise BenchError(f"{name} gave no first answer within {args.timeout} s; its log:\n"
                             + program.log())
        time.sleep(args.settle)
        if program.process.poll() is not None:
            raise BenchError(f"{name} ended on its own; its log:\n" + program.log())
        figures = {"startup_ms": ms(answered - started)}
        for key, pattern, _ in MILESTONES:
            arrived = program.first_arrival(pattern)
            if arrived is not None:
                figures[f"{key}_ms"] = ms(arrived - started)
        figures.update(memory_of(program.process.pid))
        children = descendants(program.process.pid)
        status = program.stop(args.timeout)
        if status != 0:
            raise BenchError(f"{name} ended with status {status} on SIGTERM; its log:\n"
                             + program.log())
        left = outliving(children, args.timeout)
        if left:
            raise BenchError(f"{name} left processes running after it ended: {left}")
        return figures
    finally:
        if program.process.poll() is None:
            program.kill()
        for pid, _ in outliving(children, 0):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(home, ignore_errors=True)


def summarise(runs):
    keys = [k for k in runs[0] if isinstance(runs[0][k], (int, float))]
    summary = {}
    for key in keys:
        values = [r[key] for r in runs if key in r]
        if len(values) == len(runs):
            summary[key] = {"median": statistics.median(values), "min": min(values),
                            "max": max(values)}
    summary["other_processes"] = sorted({n for r in runs for n in r["other_processes"]})
    return summary


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def table(results):
    names = list(results)
    rows = []

    def row(label, cell):
        rows.append([label] + [cell(results[n]) for n in names])

    def median_of(key, fmt):
        return lambda r: fmt(r["summary"][key]["median"]) if key in r["summary"] else "-"

    def ratio_of(key):
        floor = results[names[0]]["summary"].get(key)

        def cell(r):
            if key not in r["summary"] or not floor or not floor["median"]:
                return "-"
            return f"{r['summary'][key]['median'] / floor['median']:.2f}x"

        return cell

    row("start to first answer, median", median_of("startup_ms", lambda v: f"{v:.0f} ms"))
    row("  ratio to the bare window", ratio_of("startup_ms"))
    row("start to first answer, min", lambda r: f"{r['summary']['startup_ms']['min']:.0f} ms")
    for key, _, label in MILESTONES:
        row(f"  {label} (median)", median_of(f"{key}_ms", lambda v: f"{v:.0f} ms"))
    row("RSS program", median_of("rss_program_kib", mib))
    row("RSS web process(es)", median_of("rss_web_kib", mib))
    row("RSS network process", median_of("rss_network_kib", mib))
    row("RSS other children", median_of("rss_other_kib", mib))
    row("RSS total", median_of("rss_total_kib", mib))
    row("  ratio to the bare window", ratio_of("rss_total_kib"))
    row("PSS program", median_of("pss_program_kib", mib))
    row("PSS web process(es)", median_of("pss_web_kib", mib))
    row("PSS network process", median_of("pss_network_kib", mib))
    row("PSS other children", median_of("pss_other_kib", mib))
    row("PSS total", median_of("pss_total_kib", mib))
    row("  ratio to the bare window", ratio_of("pss_total_kib"))
    row("program file", lambda r: f"{r['file_bytes']:,} B")
    row("  loaded sections (no debug info)", lambda r: f"{r['loaded_bytes']:,} B" if r["loaded_bytes"] else "-")
    row("  page files as built", lambda r: f"{r['page_bytes']:,} B" if "page_bytes" in r else "-")

    header = ["", *names]
    widths = [max(len(str(line[i])) for line in [header, *rows]) for i in range(len(header))]
    out = []
    for line in [header, *rows]:
        out.append("  ".join([line[0].ljust(widths[0])]
                             + [str(c).rjust(w) for c, w in zip(line[1:], widths[1:])]))
    return "\n".join(out)


def main():
    build = Path(__file__).resolve().parent.parent / "build"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="starts of each program (default 5)")
    parser.add_argument("--morvek", type=Path, default=build / "app/morvek")
    parser.add_argument("--before", type=Path,
                        help="an earlier morvek to measure in the same rounds, as 'morvek before'")
    parser.add_argument("--bare", type=Path, default=build / "bench/morvek-bare-window")
    parser.add_argument("--platform", type=Path,
                        default=build / "devtools/reference-platform/morvek-reference-platform")
    parser.add_argument("--page", type=Path, default=build / "app/shell/page/dist",
                        help="the page embedded into morvek")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds after the first answer before memory is read")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--json", type=Path, help="also write the figures here as JSON")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    for path in (args.morvek, args.bare, args.platform, *([args.before] if args.before else [])):
        if not os.access(path, os.X_OK):
            parser.error(f"{path} is not an executable; build it first")
    if not args.page.is_dir():
        parser.error(f"{args.page} is not a folder")

    work = Path(tempfile.mkdtemp(prefix="window-startup-"))
    xvfb = platform = None
    try:
        xvfb, display = start_xvfb(work)
        platform, platform_url = start_platform(args.platform)
        base_env = dict(os.environ, DISPLAY=display,
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                        MORVEK_TEMPLATES_URL=f"{platform_url}/templates.json")
        base_env.pop("WAYLAND_DISPLAY", None)
        programs = {"bare window": [str(args.bare)], "morvek": [str(args.morvek)]}
        if args.before:
            programs = {"bare window": [str(args.bare)], "morvek before": [str(args.before)],
                        "morvek": [str(args.morvek)]}
        # Sizes first: they then belong to the files that were started.
        results = {name: {"path": argv[0], "file_bytes": Path(argv[0]).stat().st_size,
                          "loaded_bytes": loaded_bytes(argv[0])} for name, argv in programs.items()}
        results["morvek"]["page_bytes"] = folder_bytes(args.page)
        runs = {name: [] for name in programs}
        # Taking turns spreads any drift of the machine over both programs alike.
        for run in range(args.runs):
            for name, argv in programs.items():
                figures = measure(name.replace(" ", "-"), argv, base_env, work, run, args)
                runs[name].append(figures)
                print(f"run {run + 1}/{args.runs} {name}: {figures['startup_ms']:.0f} ms, "
                      f"RSS total {mib(figures['rss_total_kib'])}", file=sys.stderr)
        for name in programs:
            results[name].update(summary=summarise(runs[name]), runs=runs[name])
    except BenchError as error:
        print(f"window_startup: {error}", file=sys.stderr)
        return 1
    finally:
        for server in (platform, xvfb):
            if server is not None and server.poll() is None:
                server.terminate()
                try:
                    server.wait(10)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()
        shutil.rmtree(work, ignore_errors=True)

    print(f"{args.runs} runs each, one Xvfb server; memory {args.settle:g} s after the first answer")
    print(table(results))
    if args.json:
        args.json.write_text(json.dumps({"runs": args.runs, "settle_s": args.settle,
                                         "programs": results}, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
