"""The goals a benchmark prints, and its exit status: each measurement that has a goal prints it
with the value and whether it was met; a run that missed any of them, or checked none, fails."""

import sys


class Goals:
    def __init__(self, name):
        self.name = name
        self.results = []

    def under(self, what, value, limit, unit):
        """`what` must measure below `limit` (in `unit`)."""
        met = value < limit
        self.results.append(met)
        print(f"  goal: {what} under {limit:g} {unit}: {value:.3f} {unit}, "
              f"{'met' if met else 'MISSED'}", flush=True)
        return met

    def holds(self, what, met):
        """`what` must be true."""
        self.results.append(bool(met))
        print(f"  goal: {what}: {'met' if met else 'MISSED'}", flush=True)
        return met

    def equal(self, what, value, wanted):
        met = value == wanted
        self.results.append(met)
        print(f"  goal: {what} {wanted}: {value}, {'met' if met else 'MISSED'}", flush=True)
        return met

    def finish(self):
        """Ends the process: status 1 when a goal was missed or none was checked."""
        if not self.results:
            print(f"{self.name}: no goal was checked", file=sys.stderr)
            sys.exit(1)
        missed = self.results.count(False)
        if missed:
            print(f"{self.name}: {missed} of {len(self.results)} goals missed", file=sys.stderr)
            sys.exit(1)
        print(f"{self.name}: all {len(self.results)} goals met")
        sys.exit(0)
