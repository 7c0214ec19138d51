#!/usr/bin/env python3
"""Lays out the accent rows of script.qel from the track's beat grid.

Usage: content/script_accents.py content/script.qel

Keeps the script up to the line "# --- accents" (the scenes, written by
hand) and writes everything after it again: a flash on each crash, the
bursts of sparks, a glow on every kick in its section's colour, the build's
claps, the snare rolls and fills, and the last fade to black. Each is
a ladder of short rows whose textures fall (or rise) in strength; the names
NAME_NN.png are those that make-textures paints.
"""
import sys

BAR, BEAT = 1920, 480
FULL = "(0,0) w=640,h=480"
MARKER = "# --- accents"


def kick_on(bar, beat):
    # As track::kick_on in track.h.
    if bar < 8 or bar >= 58:
        return False
    if 32 <= bar < 36:
        return False
    if 36 <= bar < 38 and beat % 2 == 1:
        return False
    return not (bar in (15, 39) and beat == 3)


CRASH_FLASHES = [8, 16, 24, 32, 40, 48, 56, 59]
SPARK_BURSTS = [16, 24, 40, 48, 56, 59]
# (from, to) in ms after the beat, and the texture of the step.
PULSE = [(0, 17, ""), (17, 67, "_60"), (67, 133, "_35"), (133, 217, "_15")]
# The kick's glow frames the picture in eight parts (the four corners, then
# the strips between them along the top, bottom, left and right), as
# kEdgeGlowParts in textures.h; the middle is left undrawn.
GLOW_CORNER, GLOW_WIDTH = 136, 90
GLOW_PARTS = [("top_left", f"(0,0) w={GLOW_CORNER},h={GLOW_CORNER}"),
              ("top_right", f"({640 - GLOW_CORNER},0) w={GLOW_CORNER},h={GLOW_CORNER}"),
              ("bottom_left", f"(0,{480 - GLOW_CORNER}) w={GLOW_CORNER},h={GLOW_CORNER}"),
              ("bottom_right", f"({640 - GLOW_CORNER},{480 - GLOW_CORNER}) w={GLOW_CORNER},h={GLOW_CORNER}"),
              ("top", f"({GLOW_CORNER},0) w={640 - 2 * GLOW_CORNER},h={GLOW_WIDTH}"),
              ("bottom", f"({GLOW_CORNER},{480 - GLOW_WIDTH}) w={640 - 2 * GLOW_CORNER},h={GLOW_WIDTH}"),
              ("left", f"(0,{GLOW_CORNER}) w={GLOW_WIDTH},h={480 - 2 * GLOW_CORNER}"),
              ("right", f"({640 - GLOW_WIDTH},{GLOW_CORNER}) w={GLOW_WIDTH},h={480 - 2 * GLOW_CORNER}")]
# The sections' first bars, as kGlowSections in textures.h: each has its
# kick glow in its own colour (pulse_SECTION_PART.png).
# Scenes change on the first beat of a phrase. A kick there is marked by
# the cut itself and has no glow: a new scene's first frames are the dearest
# of all, and eight layers round the edge would make them dearer still.
PHRASE_BARS = 4
SECTIONS = [("build", 8), ("main", 16), ("break", 32), ("finale", 40), ("outro", 56)]
# The snare's rolls into the drops fill their whole bar; its fills, the last
# beat of every eighth bar of the main parts (as drums_for_bar in song.cpp).
ROLL_BARS = [15, 39]
FILL_BARS = [23, 31, 47, 55]
# The build's claps, on beats 1 and 3 from bar 12.
CLAP_BARS = range(12, 16)
CLAP_PLACE = "(0,250) w=640,h=96"  # kClapBand in textures.h
# A roll: a veil in its section's colour (veil_SECTION_NN.png) that grows
# beat by beat and flickers with the snare, in sixteenths and then, in the
# last beat, in thirty-seconds.
ROLL = [([12], 480), ([30, 12], 120), ([55, 30], 120), ([55, 30], 60)]
# A fill sweeps round the frame a side a sixteenth (fill_SECTION_SIDE.png,
# sides 1 left, 2 top, 3 right, 4 bottom): the first fill of a section
# clockwise from the left, the second the other way from the right.
FILL_SIDES = [[1, 2, 3, 4], [3, 2, 1, 4]]
FLASH = [(0, 17, "flash.png"), (17, 100, "flash_55.png"), (100, 200, "flash_30.png"), (200, 320, "flash_12.png")]
FLASH_PERCENT = [100, 55, 30, 12]
GLOW_PERCENT = [100, 60, 35, 15]


def section_of(bar):
    return [name for name, first in SECTIONS if first <= bar][-1]


def crash_on_kick(section):
    """The ladder of a crash that falls on a kick: the flash with the kick's
    glow over it as one layer, in steps wherever either falls; once the glow
    is out, the flash's own steps. The textures crash_kick_N.png are painted
    for these pairs of strengths (kCrashKickSteps in textures.h)."""
    cuts = sorted({a for a, _, _ in FLASH} | {a for a, _, _ in PULSE} | {PULSE[-1][1], FLASH[-1][1]})
    steps, pairs = [], []
    for a, b in zip(cuts, cuts[1:]):
        f = next(i for i, (fa, fb, _) in enumerate(FLASH) if fa <= a < fb)
        g = next((i for i, (ga, gb, _) in enumerate(PULSE) if ga <= a < gb), None)
        if g is None:
            steps.append((a, b, FLASH[f][2]))
            continue
        pair = (FLASH_PERCENT[f], GLOW_PERCENT[g])
        if pair not in pairs:
            pairs.append(pair)
        steps.append((a, b, f"crash_kick_{section}_{pairs.index(pair) + 1}.png"))
    return steps
# A burst of sparks is one swarm drawn once at a time: bright for a beat,
# then faint to the end of the bar. Every layer draws the whole swarm (about a
# millisecond on llvmpipe), and a burst lands on a crash, where the flash and
# a new scene's first frames are drawn too, so the two strengths follow one
# another rather than lie one over the other. A row's phase starts at a whole
# number, so the faint swarm takes up the fall from the crash's phase again.
# The bright swarm comes in two display frames after the crash (at 60 Hz):
# the crash lands on a scene's cut, and the first two frames of a scene fill
# its background in full; the flash carries the hit meanwhile.
# (from, to) in ms after the crash, and the texture.
BURST_LATE = 34
BURST_LAYERS = [(BURST_LATE, BEAT, "spark_80.png"), (BEAT, 1920, "spark_20.png")]
BURST_SPEED = 0.6  # phase over a bar
FADE_FROM, FADE_STEP, LAST_END = 114720, 150, 118000
FADE_LEVELS = [6, 13, 19, 25, 31, 38, 44, 50, 56, 63, 69, 75, 81, 88, 94]


def row(kind, start, end, texture, speed=1.0, phase=0, place=FULL):
    speed_text = f"{speed:.1f}" if speed == int(speed) else f"{speed:g}"
    return f"effect {kind} {start} {end} {texture} {speed_text} {phase} {place}"


def ladder(t, steps):
    return [row("putpic", t + a, t + b, texture) for a, b, texture in steps]


def glow(t, section):
    return [row("putpic", t + a, t + b, f"pulse_{section}_{name}{step}.png", place=place)
            for name, place in GLOW_PARTS for a, b, step in PULSE]


def roll(bar):
    lines, t, section = [], bar * BAR, section_of(bar)
    for levels, length in ROLL:
        for i in range(BEAT // length):
            lines.append(row("putpic", t, t + length, f"veil_{section}_{levels[i % len(levels)]}.png"))
            t += length
    return lines


def fill(bar):
    section = section_of(bar)
    first = [b for b in FILL_BARS if section_of(b) == section].index(bar) == 0
    t, step = bar * BAR + 3 * BEAT, BEAT // 4
    return [row("putpic", t + i * step, t + (i + 1) * step, f"fill_{section}_{side}.png")
            for i, side in enumerate(FILL_SIDES[0 if first else 1])]


def accents():
    lines = [MARKER + ", drawn over every scene. Each crash is a flash that falls off",
             "# over a third of a second, with the kick's glow in it where a kick falls on",
             "# the crash; each burst of sparks is one swarm, bright for a beat and then",
             "# faint to the end of the bar."]
    for bar in SPARK_BURSTS:
        for a, b, texture in BURST_LAYERS:
            lines.append(row("particles", bar * BAR + a, bar * BAR + b, texture, BURST_SPEED * (b - a) / BAR, 7))
    for bar in CRASH_FLASHES:
        lines += ladder(bar * BAR, crash_on_kick(section_of(bar)) if kick_on(bar, 0) else FLASH)
    lines += ["# Every other kick is a glow around the edges in its section's colour: one",
              "# bright frame, then about 200 ms of fall in three steps. A kick on a scene's",
              "# cut has none: the cut marks it."]
    for bar in range(60):
        for beat in range(4):
            if kick_on(bar, beat) and not (beat == 0 and (bar in CRASH_FLASHES or bar % PHRASE_BARS == 0)):
                lines += glow(bar * BAR + beat * BEAT, section_of(bar))
    lines += ["# The build's claps light the horizon, falling as the glow does."]
    for bar in CLAP_BARS:
        for beat in (1, 3):
            t = bar * BAR + beat * BEAT
            lines += [row("putpic", t + a, t + b, f"clap{step}.png", place=CLAP_PLACE) for a, b, step in PULSE]
    lines += ["# The snare rolls into the drops: a veil in the section's colour growing",
              "# with the roll.",
              "# The fills: a sweep of light round the frame, a side a sixteenth."]
    for bar in ROLL_BARS:
        lines += roll(bar)
    for bar in FILL_BARS:
        lines += fill(bar)
    lines += ["", "# --- the picture fades to black with the last chord, and is black by the end"]
    t = FADE_FROM
    for level in FADE_LEVELS:
        lines.append(row("putpic", t, t + FADE_STEP, f"dark_{level:02d}.png"))
        t += FADE_STEP
    lines.append(row("putpic", t, LAST_END, "dark.png"))
    return lines


def main(path):
    with open(path) as f:
        text = f.read()
    head = text[: text.index(MARKER)] if MARKER in text else text.rstrip("\n") + "\n\n"
    with open(path, "w") as f:
        f.write(head + "\n".join(accents()) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: script_accents.py SCRIPT.qel")
    main(sys.argv[1])
