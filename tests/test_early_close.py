"""A bounded run that the user ends from the window before its read-back leaves
`output` empty, never holding an earlier run's grid."""

from xwindow import Child, request_close, settled_picture, wait_window


def test_a_run_closed_early_empties_the_last_runs_output(display, xconn):
    child = Child("""
        a = ca.Automata(fixed_rule(2, 1), 2, 8, 6)
        report("first", a.run(2), a)
        report("second", a.run(100000), a)
        sys.stdin.readline()
    """, display)
    try:
        assert child.line() == "first 0 48"
        window = wait_window(xconn)
        settled_picture(window)
        request_close(xconn, window)
        assert child.line() == "second 0 0"  # the return value stays 0
        assert child.finish() == 0
    finally:
        child.kill()
