#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal and answers its password prompts.

Usage: pty_answer.py ANSWER COMMAND...   (ANSWER "--eof" ends the input)
Every prompt "Enter password" gets ANSWER and a line end. Prints the
command's output, then "prompts: N" and, when the answer showed up in the
output (the terminal echoed it), "echoed"; exits with the command's code.
"""
import os
import pty
import select
import sys
import time


def main():
    answer, cmd = sys.argv[1], sys.argv[2:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(cmd[0], cmd)
    output = b""
    answered = 0
    deadline = time.time() + 120
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        if output.count(b"Enter password") > answered:
            answered += 1
            time.sleep(0.1)  # the prompt switches echo off before it reads
            os.write(fd, b"\x04" if answer == "--eof" else answer.encode() + b"\n")
    _, status = os.waitpid(pid, 0)
    sys.stdout.write(output.decode("utf-8", "replace"))
    print("prompts: %d" % answered)
    if answer != "--eof" and answer.encode() in output:
        print("echoed")
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
