#!/usr/bin/env python3
"""Runs `morvek-tasks run` as the foreground job of a pseudo-terminal, as an interactive shell
runs it, and types into that terminal: commands that use the terminal finish, Ctrl-C stops the
run and what its command started, and Ctrl-Z suspends the job until the shell resumes it.

Usage: cli_terminal_test.py MORVEK_TASKS

Every wait is bounded, and the whole session is killed at the end of each test. A failing
command makes the engine probe the network, so the test runs in a private network namespace."""

import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest

TOOL = None
LIMIT = 20.0  # seconds for any one wait; a hang ends the test, never the suite


def job_control_shell(argv, env):
    """The terminal's session leader (runs in the child of pty.fork): starts argv as a job in a
    process group of its own that owns the terminal, and writes a line to the terminal when the
    job stops or ends. A line typed while the job is stopped resumes it in the foreground."""
    for stop_signal in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT):
        signal.signal(stop_signal, signal.SIG_IGN)
    job = os.fork()
    if job == 0:
        try:
            os.setpgid(0, 0)
            os.tcsetpgrp(0, os.getpid())  # done on both sides, as shells do, so neither waits
            for default in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT,
                            signal.SIGPIPE):
                signal.signal(default, signal.SIG_DFL)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    try:
        os.setpgid(job, job)
    except PermissionError:
        pass  # the job has exec'd already, in its own group
    os.tcsetpgrp(0, job)
    os.write(1, f"[job {job}]\r\n".encode())
    while True:
        _, status = os.waitpid(job, os.WUNTRACED)
        os.tcsetpgrp(0, os.getpgrp())
        if os.WIFSTOPPED(status):
            os.write(1, b"[job stopped]\r\n")
            os.read(0, 1024)  # one typed line
            os.tcsetpgrp(0, job)
            os.killpg(job, signal.SIGCONT)
            continue
        os.write(1, f"[job exited {os.waitstatus_to_exitcode(status)}]\r\n".encode())
        os._exit(0)


class TerminalSession:
    """A pseudo-terminal of 24 rows and 80 columns with the job-control shell running argv."""

    def __init__(self, argv, env):
        self.output = b""
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
                job_control_shell(argv, env)
            finally:
                os._exit(127)
        self.job = int(self.expect(rb"\[job (\d+)\]").group(1))

    def expect(self, pattern):
        """Reads the terminal until `pattern` appears in what it has shown (the command lines of
        the run show too: match whole lines); fails after LIMIT."""
        deadline = time.monotonic() + LIMIT
        while True:
            found = re.search(pattern, self.output)
            if found:
                return found
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.master], [], [], remaining)[0]:
                raise AssertionError(f"no {pattern!r} within {LIMIT}s; the terminal showed:\n"
                                     + self.output.decode(errors="replace"))
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # every holder of the terminal's other side is gone
                chunk = b""
            if not chunk:
                raise AssertionError(f"terminal closed without {pattern!r}; it showed:\n"
                                     + self.output.decode(errors="replace"))
            self.output += chunk

    def type(self, text):
        os.write(self.master, text)

    def modes(self):
        return termios.tcgetattr(self.master)

    def close(self):
        for group in (self.job, self.pid):
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


class TerminalRunTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        # A home of its own, so that the login-shell probe reads no start-up files of ours.
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.work,
                    "SHELL": "/bin/sh", "TERM": "xterm"}

    def start(self, steps):
        task_file = os.path.join(self.work, "tasks.yaml")
        with open(task_file, "w") as out:
            out.write('version: "1"\nsteps:\n' + steps)
        session = TerminalSession(
            [TOOL, "run", task_file, "--workdir", self.work, "--json"], self.env)
        self.addCleanup(session.close)
        return session

    def result(self, session):
        """The run's JSON result, the last line the run wrote."""
        text = session.output.decode(errors="replace")
        lines = [line for line in text.splitlines() if line.startswith('{"steps"')]
        self.assertTrue(lines, text)
        return json.loads(lines[-1])

    def test_commands_that_read_and_configure_the_terminal_finish(self):
        session = self.start(
            "  - id: tty\n    name: Terminal\n    type: command\n"
            "    run: stty size </dev/tty && stty -echo </dev/tty && stty echo </dev/tty"
            " && echo configured\n")
        session.expect(rb"\[job exited 0\]")
        self.assertIn(b"24 80", session.output)
        self.assertIn(b"configured", session.output)
        self.assertEqual(self.result(session)["success"], True)

    def test_the_privileged_launchers_password_prompt_finishes(self):
        # A stand-in pkexec that asks on the terminal, as its text agent does without a desktop.
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "pkexec"), "w") as pkexec:
            pkexec.write('#!/bin/sh\nstty -echo </dev/tty && stty echo </dev/tty && exec "$@"\n')
        os.chmod(os.path.join(bin_dir, "pkexec"), 0o755)
        self.env["PATH"] = bin_dir + ":" + self.env["PATH"]
        installed = os.path.join(self.work, "installed")
        session = self.start(
            f"  - {{id: tool, name: Tool, type: tool_check, tool: mytool}}\n"
            f"tools:\n  mytool:\n    check: test -f {installed}\n"
            f"    install: {{linux: touch {installed}}}\n    privileged: true\n")
        session.expect(rb"\[job exited 0\]")
        self.assertTrue(os.path.exists(installed))

    def test_ctrl_c_stops_the_run_and_the_commands_group(self):
        commands = {
            # Everything goes at once: the run must know it was cancelled all the same.
            "plain": "stty -echo </dev/tty; echo waiting; sleep 60",
            # A grandchild that ignores SIGINT goes with its group when the run is cancelled.
            "held": "stty -echo </dev/tty;"
                    " sh -c 'trap \"\" INT; echo $$ > held.pid; exec sleep 60' &"
                    " while [ ! -s held.pid ]; do sleep 0.01; done; echo waiting; wait",
        }
        for name, command in commands.items():
            with self.subTest(name):
                session = self.start(
                    "  - id: wait\n    name: Wait\n    type: command\n"
                    f"    run: |\n      {command}\n"
                    "  - {id: after, name: After, type: command, run: touch after}\n")
                session.expect(rb"\nwaiting\r\n")
                self.assertFalse(session.modes()[3] & termios.ECHO)
                session.type(b"\x03")
                session.expect(rb"\[job exited 1\]")
                steps = [(s["step_id"], s["status"], s["exit_code"], s.get("error"))
                         for s in self.result(session)["steps"]]
                self.assertEqual(steps, [("wait", "failed", -1, "cancelled"),
                                         ("after", "failed", -1, "cancelled")])
                self.assertFalse(os.path.exists(os.path.join(self.work, "after")))
                # The terminal echoes again: the modes from before the killed command are back.
                self.assertTrue(session.modes()[3] & termios.ECHO)
        with open(os.path.join(self.work, "held.pid")) as pid_file:
            grandchild = int(pid_file.read())
        deadline = time.monotonic() + LIMIT
        while process_alive(grandchild) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(process_alive(grandchild))

    def test_ctrl_z_suspends_the_run_until_it_is_resumed(self):
        session = self.start(
            "  - id: ask\n    name: Ask\n    type: command\n"
            "    run: echo asking; read answer </dev/tty; echo \"got $answer\"\n")
        session.expect(rb"\nasking\r\n")
        session.type(b"\x1a")
        session.expect(rb"\[job stopped\]")
        session.type(b"\n")  # read by the shell: resumes the job in the foreground
        session.type(b"yes\n")
        session.expect(rb"\ngot yes\r\n")
        session.expect(rb"\[job exited 0\]")


def main():
    global TOOL
    if not os.environ.get("MORVEK_IN_NETNS"):
        os.execvp("unshare", ["unshare", "-n", "env", "MORVEK_IN_NETNS=1", "sh", "-c",
                              'ip link set lo up && exec "$0" "$@"', sys.executable] + sys.argv)
    TOOL = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])


if __name__ == "__main__":
    main()
