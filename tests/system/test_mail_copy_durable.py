"""No order is confirmed without its mail copy on disk: the program is
killed at each system call that stores the record, writes the copy or sends
the confirmation (strace's fault injection), and after every kill each
confirmed submission has its copy in the outbox."""

import os
import signal
import socket
import subprocess
import unittest

from lantana import Lantana
from mailpeers import FORM, form_body, outbox_files, submission_stamps

# The steps between the visitor's last byte and the confirmation: every
# file is flushed (fsync), the copy takes its name (rename), the answer
# goes out (sendto).
STEPS = ("fsync", "rename", "sendto")


def post_and_read(run):
    body = form_body(FORM)
    head = (f"POST /cgi-bin/cgifrm.exe HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    try:
        return run.request(head + body, timeout=20)
    except (ConnectionError, socket.timeout):
        return b""


class DurableCopy(unittest.TestCase):
    def run_killed_at(self, syscall, when):
        """One run killed at the when-th call of syscall; what it left."""
        run = Lantana({"email": "owner@lantana-owner.test", "dns": "127.0.0.1"})
        self.addCleanup(run.cleanup)
        # In a PID namespace of its own, whose end takes the program along
        # whatever strace does.
        run.prefix = ["unshare", "--pid", "--fork", "--kill-child", "strace", "-f", "-qq", "-o", "/dev/null",
                      "-e", f"trace={syscall}", "-e", f"inject={syscall}:signal=KILL:when={when}"]
        run.start(wait=False)
        run.wait_for(lambda: any(line.startswith("Submissions are stored in ") for line in run.lines)
                     or not run.running(), 30, "the start")
        if not run.running():
            run.stop()
            return "killed at the start", None, [], []
        answer = post_and_read(run)
        try:
            run.process.wait(3)
        except subprocess.TimeoutExpired:
            pass
        killed = not run.running()
        run.stop(signal.SIGKILL)
        stamps = submission_stamps(run)
        copies = [name for name in outbox_files(run)]
        return ("killed" if killed else "survived"), answer, stamps, copies

    def test_a_kill_at_any_step_leaves_no_confirmed_order_without_its_copy(self):
        seen = []
        for syscall in STEPS:
            for when in range(1, 12):
                outcome, answer, stamps, copies = self.run_killed_at(syscall, when)
                confirmed = answer is not None and b" 200 OK\r\n" in answer
                seen.append((syscall, when, outcome, confirmed, bool(stamps), len(copies)))
                with self.subTest(syscall=syscall, when=when):
                    if confirmed:
                        self.assertEqual(len(stamps), 1)
                        self.assertEqual(len(copies), 1, "a confirmed order has its copy")
                        self.assertTrue(copies[0].startswith(stamps[0] + "-"), copies)
                if outcome == "survived":
                    break
        print("\n(syscall, call, outcome, confirmed, record, copies):\n" + "\n".join(map(str, seen)), flush=True)
        # The kills fell between the steps: after the record, before the
        # copy; after the copy, before the confirmation.
        self.assertIn(True, [record and not confirmed and copies == 0 for _, _, o, confirmed, record, copies in seen
                             if o == "killed"])
        self.assertIn(True, [record and not confirmed and copies == 1 for _, _, o, confirmed, record, copies in seen
                             if o == "killed"])


if __name__ == "__main__":
    unittest.main()
