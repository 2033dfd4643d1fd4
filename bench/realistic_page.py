"""A page the size of a real web app, generated the same way every time: about 300 KB of script,
50 KB of style and 3,000 elements, served as three resources. Its script builds a model, runs a
one-second timer as apps do, and posts the page's load event to `/loaded`."""

SCRIPT_BYTES = 300_000
STYLE_BYTES = 50_000
ELEMENTS = 3_000


class _Numbers:
    """A linear congruential sequence: the same page on every machine and every run."""

    def __init__(self, seed=18):
        self.state = seed

    def next(self, limit):
        self.state = (self.state * 1103515245 + 12345) % (1 << 31)
        return self.state % limit


def _script(numbers):
    parts = ["'use strict';\nconst model = {items: [], index: new Map(), totals: {}};\n"]
    count = 0
    size = len(parts[0])
    while size < SCRIPT_BYTES - 2_000:
        a, b, c = numbers.next(97) + 1, numbers.next(89) + 1, numbers.next(13) + 2
        part = (f"function step{count}(input, weight) {{\n"
                f"  const out = [];\n"
                f"  for (let i = 0; i < {c}; i++) {{\n"
                f"    const key = 'k{count}_' + ((input * {a} + i) % {b});\n"
                f"    const entry = {{key, value: (input + i) * weight % {a + b}, tags: ['t{a}', 't{b}']}};\n"
                f"    if (entry.value > {b // 2}) out.push(entry); else out.unshift(entry);\n"
                f"  }}\n"
                f"  model.totals['s{count}'] = out.reduce((sum, e) => sum + e.value, 0);\n"
                f"  return out;\n"
                f"}}\n")
        parts.append(part)
        size += len(part)
        count += 1
    parts.append(
        f"const steps = [{', '.join(f'step{i}' for i in range(count))}];\n"
        "for (let round = 0; round < 4; round++) {\n"
        "  steps.forEach((step, n) => {\n"
        "    for (const entry of step(n + round, round + 1)) { model.items.push(entry); model.index.set(entry.key, entry); }\n"
        "  });\n"
        "}\n"
        "const clock = document.getElementById('clock');\n"
        "setInterval(() => { clock.textContent = String(model.items.length + Date.now() % 1000); }, 1000);\n"
        "addEventListener('load', () => fetch('/loaded', {method: 'POST'}));\n")
    return "".join(parts)


def _style(numbers):
    rules = []
    size = 0
    n = 0
    while size < STYLE_BYTES:
        rule = (f".card-{n % 200} .row-{n} > span, .list-{n % 50} li:nth-child({n % 7 + 1}) {{ "
                f"color: #{numbers.next(1 << 24):06x}; margin: {n % 9}px {n % 5}px; padding: {n % 4}px; "
                f"border-radius: {n % 6}px; }}\n")
        rules.append(rule)
        size += len(rule)
        n += 1
    return "".join(rules)


def _body(numbers):
    """The page's markup and its number of elements."""
    out = []
    elements = 0

    def add(markup, count):
        nonlocal elements
        out.append(markup)
        elements += count

    add('<header><h1>Workspace</h1><span id="clock"></span></header><nav><ul>', 6)
    for n in range(60):
        add(f'<li><a href="#s{n}">Section {n}</a></li>', 2)
    add("</ul></nav><main>", 1)
    card = 0
    while elements < ELEMENTS - 12:
        add(f'<section class="card-{card % 200}" id="s{card}"><h3>Item {card}</h3><p>Note {numbers.next(100000)} '
            f'with <b>{numbers.next(1000)}</b> parts.</p><ul class="list-{card % 50}">', 5)
        rows = "".join(f'<li class="row-{card * 3 + row}"><span>{numbers.next(10000)}</span></li>' for row in range(3))
        add(rows + "</ul></section>", 6)
        card += 1
    add("</main>", 0)
    return "".join(out), elements


def build():
    """{path: (bytes, content type)} of the page and its resources."""
    numbers = _Numbers()
    script = _script(numbers).encode()
    style = _style(numbers).encode()
    body, _ = _body(numbers)
    html = (f'<!doctype html><html><head><meta charset="utf-8"><title>bench</title>'
            f'<link rel="stylesheet" href="/app.css"></head><body>{body}'
            f'<script src="/app.js"></script></body></html>').encode()
    return {"/": (html, "text/html"), "/app.css": (style, "text/css"), "/app.js": (script, "text/javascript")}


if __name__ == "__main__":
    for path, (content, _) in build().items():
        print(f"{path}: {len(content)} bytes")
    print(f"elements: {_body(_Numbers())[1]}")
