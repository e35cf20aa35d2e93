#!/usr/bin/env python3
"""Draws the program's pictures: writes one SVG per picture into this folder and renders each into
../<name>.png with rsvg-convert (Debian package librsvg2-bin).

Run it from anywhere:  python3 resources/images/src/render.py
The PNGs it writes are what the build copies beside the program; the SVGs are kept beside this
script as the editable sources.

One theme throughout: a deep blue band on top, a light blue-grey band at the bottom, white-to-mist
buttons with a blue outline, a green start button, and the same four states for every button:
normal, "_on" (mouse over: brighter, blue outline), "_down" (pressed: inset, glyph one pixel lower)
and "_dis" (disabled: grey, flat).
"""
import math
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

BLUE_DARK = "#143560"
BLUE = "#1f5fa8"
BLUE_LIGHT = "#3d8de0"

# Button faces per state: gradient top, gradient bottom, outline, glyph colour, glyph offset.
FACES = {
    "": ("#ffffff", "#dfe7f1", "#8ba3c0", BLUE, 0),
    "_on": ("#ffffff", "#d3e5f9", BLUE_LIGHT, "#1a6fd0", 0),
    "_down": ("#c9d8ea", "#e9eff7", "#2f6fb5", "#174f8f", 1),
    "_dis": ("#f4f5f7", "#e8eaee", "#c3c9d1", "#aab3be", 0),
}
# The start button is the one green action.
START_FACES = {
    "": ("#5fcf7f", "#2c9a4d", "#23803f", "#ffffff", 0),
    "_on": ("#79dd95", "#36ad59", "#1f8a41", "#ffffff", 0),
    "_down": ("#2a8f47", "#43b763", "#1b6f35", "#e9f8ee", 1),
    "_dis": ("#e9ecef", "#d9dde2", "#c3c9d1", "#f7f8f9", 0),
}


def svg(width, height, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n<defs>{defs}</defs>\n{body}\n</svg>\n')


def face(width, height, state, faces, radius):
    """A rounded button face with a one-pixel outline and a soft top highlight."""
    top, bottom, outline, _, _ = faces[state]
    gid = "face"
    defs = (f'<linearGradient id="{gid}" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
            f'</linearGradient>')
    body = (f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="{radius}" '
            f'fill="url(#{gid})" stroke="{outline}" stroke-width="1"/>')
    if state == "_down":
        # Pressed: a shadow along the inner top edge.
        body += (f'<path d="M{radius + 1},1.5 H{width - radius - 1}" stroke="#000" '
                 f'stroke-opacity="0.18" stroke-width="1"/>')
    elif state != "_dis":
        body += (f'<rect x="1.5" y="1.5" width="{width - 3}" height="{height / 2 - 1.5}" '
                 f'rx="{max(radius - 1, 1)}" fill="#fff" fill-opacity="0.35"/>')
    if state == "_on":
        body += (f'<rect x="1.5" y="1.5" width="{width - 3}" height="{height - 3}" '
                 f'rx="{max(radius - 1, 1)}" fill="none" stroke="#fff" stroke-opacity="0.9"/>')
    return defs, body


def folder_glyph(cx, cy, color):
    """A small folder, 16 x 11, centred on cx, cy."""
    x, y = cx - 8, cy - 5.5
    return (f'<path d="M{x},{y + 1.5} q0,-1.5 1.5,-1.5 h4 l1.5,1.8 h7.5 q1.5,0 1.5,1.5 v7.2 '
            f'q0,1.5 -1.5,1.5 h-13 q-1.5,0 -1.5,-1.5 z" fill="{color}"/>'
            f'<path d="M{x + 1},{y + 4} h14" stroke="#fff" stroke-opacity="0.55" '
            f'stroke-width="1"/>')


def gear_glyph(cx, cy, color, outer=8.6, inner=6.4, hole=2.6, teeth=8):
    points = []
    steps = teeth * 4
    for i in range(steps):
        angle = 2 * math.pi * i / steps
        radius = outer if i % 4 in (1, 2) else inner
        points.append(f"{cx + radius * math.cos(angle):.2f},{cy + radius * math.sin(angle):.2f}")
    return (f'<path fill="{color}" fill-rule="evenodd" d="M{" L".join(points)} Z '
            f'M{cx + hole},{cy} a{hole},{hole} 0 1,0 {-2 * hole},0 a{hole},{hole} 0 1,0 '
            f'{2 * hole},0 Z"/>')


def play_glyph(cx, cy, color):
    return (f'<path d="M{cx - 4.5},{cy - 7} L{cx + 7},{cy} L{cx - 4.5},{cy + 7} Z" '
            f'fill="{color}" stroke="{color}" stroke-width="1.4" stroke-linejoin="round"/>')


def button(name, width, height, faces, radius, glyph=None):
    for state in faces:
        defs, body = face(width, height, state, faces, radius)
        if glyph:
            color, offset = faces[state][3], faces[state][4]
            body += glyph(width / 2, height / 2 + offset, color)
        yield f"{name}{state}", width, height, svg(width, height, body, defs)


def disc(cx, cy, r, tint_in, tint_out, outline, uid):
    """A DVD seen from above: a silver face with a rainbow sheen, a clear hub and a hole."""
    defs = (f'<radialGradient id="d{uid}" cx="{cx}" cy="{cy}" r="{r}" gradientUnits="userSpaceOnUse">'
            f'<stop offset="0.2" stop-color="{tint_in}"/><stop offset="1" stop-color="{tint_out}"/>'
            f'</radialGradient>'
            f'<linearGradient id="s{uid}" x1="0" y1="0" x2="1" y2="1">'
            f'<stop offset="0" stop-color="#7fd3ff" stop-opacity="0.0"/>'
            f'<stop offset="0.35" stop-color="#8fe3ff" stop-opacity="0.55"/>'
            f'<stop offset="0.5" stop-color="#ffffff" stop-opacity="0.85"/>'
            f'<stop offset="0.62" stop-color="#ffd36b" stop-opacity="0.5"/>'
            f'<stop offset="0.8" stop-color="#ff8fd0" stop-opacity="0.25"/>'
            f'<stop offset="1" stop-color="#ff8fd0" stop-opacity="0"/>'
            f'</linearGradient>')
    hub, hole = r * 0.34, r * 0.14
    body = (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#d{uid})" stroke="{outline}" '
            f'stroke-width="{max(r / 28, 1):.2f}"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r * 0.93}" fill="url(#s{uid})"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{hub}" fill="#eef3f8" fill-opacity="0.9" '
            f'stroke="{outline}" stroke-opacity="0.5" stroke-width="{max(r / 40, 0.8):.2f}"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{hole}" fill="#ffffff" stroke="{outline}" '
            f'stroke-width="{max(r / 40, 0.8):.2f}"/>')
    return defs, body


def top_band():
    w, h = 394, 88
    defs = (f'<linearGradient id="bg" x1="0" y1="0" x2="1" y2="0">'
            f'<stop offset="0" stop-color="{BLUE_DARK}"/><stop offset="1" stop-color="{BLUE}"/>'
            f'</linearGradient>'
            f'<linearGradient id="shine" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="#fff" stop-opacity="0.16"/>'
            f'<stop offset="0.5" stop-color="#fff" stop-opacity="0.03"/>'
            f'<stop offset="1" stop-color="#000" stop-opacity="0.12"/></linearGradient>')
    ddefs, dbody = disc(46, 44, 28, "#f4f7fb", "#aebdcc", "#0d2748", "top")
    body = (f'<rect width="{w}" height="{h}" fill="url(#bg)"/>'
            # Faint rings, as of a large disc, behind the band's right half.
            f'<g fill="none" stroke="#fff" stroke-opacity="0.07" stroke-width="10">'
            f'<circle cx="330" cy="44" r="70"/><circle cx="330" cy="44" r="110"/>'
            f'<circle cx="330" cy="44" r="150"/></g>'
            f'<rect width="{w}" height="{h}" fill="url(#shine)"/>'
            f'{dbody}'
            f'<text x="88" y="53" font-family="DejaVu Sans, Verdana, sans-serif" font-size="27" '
            f'font-weight="bold" fill="#ffffff" letter-spacing="0.5">Duplicator</text>'
            f'<rect x="90" y="61" width="64" height="3" rx="1.5" fill="#5fcf7f"/>'
            f'<rect y="{h - 1}" width="{w}" height="1" fill="#0b2240" fill-opacity="0.6"/>')
    return "top", w, h, svg(w, h, body, defs + ddefs)


def bottom_band():
    w, h = 394, 76
    defs = ('<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#eef3f9"/><stop offset="1" stop-color="#d8e2ee"/>'
            '</linearGradient>')
    body = (f'<rect width="{w}" height="{h}" fill="url(#bg)"/>'
            f'<path d="M0,{h} C120,{h - 30} 260,{h - 6} {w},{h - 34} V{h} Z" fill="#c9d7e8" '
            f'fill-opacity="0.55"/>'
            f'<rect width="{w}" height="1" fill="#aebfd4"/>'
            f'<rect y="1" width="{w}" height="1" fill="#ffffff" fill-opacity="0.9"/>')
    return "bottom", w, h, svg(w, h, body, defs)


def info_icon():
    w = h = 22
    defs = ('<radialGradient id="g" cx="0.35" cy="0.3" r="0.8">'
            f'<stop offset="0" stop-color="#6cb2ff"/><stop offset="1" stop-color="{BLUE}"/>'
            '</radialGradient>')
    body = ('<circle cx="11" cy="11" r="10" fill="url(#g)" stroke="#17497f" stroke-width="1"/>'
            '<circle cx="11" cy="6.6" r="1.6" fill="#fff"/>'
            '<rect x="9.6" y="9.2" width="2.8" height="7.6" rx="1.2" fill="#fff"/>')
    return "info1", w, h, svg(w, h, body, defs)


def divider():
    w, h = 320, 4
    defs = ('<linearGradient id="l" x1="0" y1="0" x2="1" y2="0">'
            '<stop offset="0" stop-color="#8ea7c4" stop-opacity="0"/>'
            '<stop offset="0.15" stop-color="#8ea7c4"/><stop offset="0.85" stop-color="#8ea7c4"/>'
            '<stop offset="1" stop-color="#8ea7c4" stop-opacity="0"/></linearGradient>'
            '<linearGradient id="w" x1="0" y1="0" x2="1" y2="0">'
            '<stop offset="0" stop-color="#fff" stop-opacity="0"/>'
            '<stop offset="0.15" stop-color="#fff"/><stop offset="0.85" stop-color="#fff"/>'
            '<stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient>')
    body = '<rect y="1" width="320" height="1" fill="url(#l)"/><rect y="2" width="320" height="1" fill="url(#w)"/>'
    return "line", w, h, svg(w, h, body, defs)


def logo():
    w = h = 128
    back_defs, back = disc(50, 50, 40, "#e3efff", "#7faee6", "#1f5fa8", "back")
    front_defs, front = disc(78, 76, 44, "#ffffff", "#b9c6d4", "#4a5d73", "front")
    defs = (back_defs + front_defs +
            '<linearGradient id="badge" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#6fd88d"/><stop offset="1" stop-color="#27924a"/>'
            '</linearGradient>'
            '<filter id="shadow" x="-20%" y="-20%" width="140%" height="140%">'
            '<feGaussianBlur stdDeviation="2.2"/></filter>')
    body = (f'<g opacity="0.9">{back}</g>'
            '<circle cx="80" cy="79" r="44" fill="#000" fill-opacity="0.28" filter="url(#shadow)"/>'
            f'{front}'
            '<circle cx="104" cy="104" r="19" fill="url(#badge)" stroke="#1d7a3c" stroke-width="1.5"/>'
            # Two stacked sheets: the copy.
            '<rect x="94" y="93" width="13" height="16" rx="2" fill="#fff" fill-opacity="0.55"/>'
            '<rect x="99" y="98" width="13" height="16" rx="2" fill="#fff"/>')
    return "Melquist", w, h, svg(w, h, body, defs)


def pictures():
    yield top_band()
    yield bottom_band()
    yield info_icon()
    yield divider()
    yield logo()
    yield from button("path", 41, 21, FACES, 4, folder_glyph)
    yield from button("setting", 41, 30, FACES, 5, gear_glyph)
    yield from button("start", 41, 30, START_FACES, 5, play_glyph)
    yield from button("help", 60, 32, FACES, 6)
    # Wide enough for the longest caption, German "Abbrechen", inside the outline.
    yield from button("button", 96, 32, FACES, 6)


def main():
    for name, width, height, text in pictures():
        source = os.path.join(HERE, f"{name}.svg")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o",
                        os.path.join(OUT, f"{name}.png"), source], check=True)
        print(f"{name}.png {width}x{height}")


if __name__ == "__main__":
    main()
