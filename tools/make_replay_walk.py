#!/usr/bin/env python3
"""Writes a replay file of position lines: a walk across the Gateway map in game centimetres.

The walk heads from the south-west towards the north-east with a slow meander, in steps of a
few tens of metres (the pace of a running dinosaur every 1.2 s), with two pauses and one long
jump so the trail shows a break. Seeded, so the file is the same on every run.

    tools/make_replay_walk.py demo/replay/gateway_walk.txt
"""
import math
import random
import sys

STEPS = 320


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    rng = random.Random(20261217)
    # Game X grows to the south, game Y to the east; the map spans roughly -600 000..500 000 cm.
    x, y, z = 300000.0, -350000.0, 1200.0
    heading = math.radians(35.0)  # 0 is north (-X), 90 east (+Y)
    lines = [
        "# Replay walk across Gateway, one position every 1.2 s.",
        "# Lines are the game's copied location text; '#' lines and blank lines are skipped.",
        "",
    ]
    for step in range(STEPS):
        if step in (90, 200):
            # Standing still: the same position a few times, which adds nothing to the trail.
            last = lines[-1]
            lines.append("# resting")
            lines.extend([last] * 4)
            continue
        if step == 150:
            lines.append("# fast travel: the trail breaks here")
            x -= 60000.0
            y += 40000.0
        heading += math.radians(rng.uniform(-12.0, 12.0))
        stride = rng.uniform(1800.0, 3200.0)
        x -= math.cos(heading) * stride
        y += math.sin(heading) * stride
        z = max(0.0, z + rng.uniform(-150.0, 150.0))
        lines.append(f"Lat: {x:.3f} Long: {y:.3f} Alt: {z:.3f}")
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
