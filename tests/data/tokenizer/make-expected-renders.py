#!/usr/bin/python3
# Renders the chat cases with Debian's python3-jinja2, set up as model
# tokenizers render chat templates (trim_blocks and lstrip_blocks on, a
# raise_exception function), and writes what the renderer must produce.
#
#   /usr/bin/python3 make-expected-renders.py <folder of tokenizer_config.json>
#
# writes expected-renders.json and template-cases.json beside this script.

import json
import os
import sys

import jinja2
from jinja2.sandbox import ImmutableSandboxedEnvironment

HERE = os.path.dirname(os.path.abspath(__file__))


def raise_exception(message):
    raise jinja2.exceptions.TemplateError(message)


def environment():
    env = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True)
    env.globals["raise_exception"] = raise_exception
    return env


def render(source, context):
    try:
        return {"output": environment().from_string(source).render(**context)}
    except Exception as error:  # a template error, or a type error while rendering
        return {"error": str(error)}


CONVERSATIONS = [
    ("one user turn", [{"role": "user", "content": "Write one sentence about the sea."}]),
    ("system, user, assistant, user", [
        {"role": "system", "content": "You answer in one short line."},
        {"role": "user", "content": "   What is the capital of France?  \n"},
        {"role": "assistant", "content": "Paris."},
        {"role": "user", "content": [{"type": "text", "text": "  And of Italy?\t"}]},
    ]),
]

# Small templates, each using a few features of the renderer; "error" when Jinja refuses.
CASES = [
    ("set and concatenation", "{% set x = 'a' + 'b' %}{{ x }}{{ x + \"c\" }}", {}),
    ("if, elif, else", "{% for n in ns %}{% if n == 1 %}one{% elif n < 3 %}two{% else %}many{% endif %} {% endfor %}", {"ns": [1, 2, 3]}),
    ("comparisons", "{{ 1 < 2 }} {{ 2 <= 2 }} {{ 3 > 4 }} {{ 3 >= 4 }} {{ 'a' != 'b' }} {{ 'abc' < 'abd' }} {{ true == 1 }} {{ 1 == 1.0 }} {{ 1 < 2 < 3 }} {{ 3 > 2 > 2 }}", {}),
    ("loop variables", "{% for m in items %}{{ loop.index0 }}{{ loop.index }}{% if loop.first %}F{% endif %}{% if loop.last %}L{% endif %}{{ loop.length }}{{ loop.revindex0 }}:{{ m }};{% endfor %}", {"items": ["a", "b", "c"]}),
    ("nested loops and scope", "{% set outer = 'o' %}{% for a in xs %}{% set outer = a %}{% for b in ys %}{{ loop.index0 }}{{ outer }}{{ b }}{% endfor %}|{% endfor %}{{ outer }}", {"xs": ["x", "y"], "ys": [1, 2]}),
    ("set in if is global", "{% if true %}{% set v = 'set' %}{% endif %}{{ v }}", {}),
    ("subscripts and slices", "{{ s[0] }}{{ s[-1] }}{{ s[1:3] }}{{ s[::2] }}{{ s[:-2] }}{{ s[10:] }}|{{ items[1] }}{{ items[-1] }}{% for i in items[1:] %}{{ i }}{% endfor %}{% for i in items[::-1] %}{{ i }}{% endfor %}|{{ d['k'] }}{{ d.k }}{{ d['missing'] }}{{ items[9] }}", {"s": "héllo😀", "items": ["a", "b", "c"], "d": {"k": "v"}}),
    ("arithmetic", "{{ 1 + 2 }} {{ 7 % 3 }} {{ 7.5 % 2 }} {{ 2.5 + 1 }} {{ 0.1 + 0.2 }} {{ 1e3 }} {{ 2.5e-1 }}|{% for x in items + more %}{{ x }}{% endfor %}", {"items": [1], "more": [2]}),
    ("and, or, not", "{{ '' or 'x' }} {{ 'a' and 'b' }} {{ 0 and 'b' }} {{ not '' }} {{ not 'a' }} {{ none or 0 }} {{ missing or 'fallback' }} {{ not missing }}", {}),
    ("conditional expression", "{{ 'y' if flag else 'n' }}{{ 'y' if not flag else 'n' }}[{{ 'z' if false }}]{{ 'a' if false else 'b' if true else 'c' }}", {"flag": True}),
    ("filters", "[{{ '  a b \t\n' | trim }}][{{ s | trim }}]{{ 'abc' | length }} {{ items | length }} {{ 'é😀' | length }} {{ d | length }} {{ missing | length }} {{ ' x ' | trim | length }}", {"s": "\u3000wide\u00a0", "items": [1, 2], "d": {"a": 1}}),
    ("tests", "{{ s is string }} {{ 3 is string }} {{ items is iterable }} {{ s is iterable }} {{ 3 is iterable }} {{ missing is defined }} {{ s is defined }} {{ n is none }} {{ s is none }} {{ s is not string }} {{ missing is not defined }} {{ d is iterable }} {{ missing is iterable }}", {"s": "x", "items": [], "n": None, "d": {}}),
    ("printing values", "{{ 3 }} {{ 2.5 }} {{ 1.0 }} {{ true }} {{ false }} {{ none }} [{{ missing }}] [{{ d.missing }}] {{ n }} {{ f }} {{ big }}", {"d": {}, "n": None, "f": 0.6, "big": 12345678901234}),
    ("string escapes", "{{ 'a\\nb\\tc\\\\d\\'e' }}{{ \"q\\\"r\" }}{{ '\\u00e9\\x41' }}", {}),
    ("trim and lstrip blocks", "<ul>\n    {% for i in items %}\n    <li>{{ i }}</li>\n    {% endfor %}\n</ul>\n  {# a comment #}\nend\n", {"items": ["a", "b"]}),
    ("whitespace control", "a   {%- if true -%}   b   {%- endif %}  c {{- ' d ' -}}  e\n  {%+ if true %}f{% endif %}\n{{ 'g' }}   \n   {{- 'h' }}", {}),
    ("variable tags keep their newline", "{{ 'x' }}\n{{ 'y' }}\n  {{ 'z' }}\n", {}),
    ("line endings", "a\r\n{% if true %}\r\nb\r\n{% endif %}\r\nc\r\n\r\n", {}),
    ("raise_exception", "before{% if items | length > 1 %}{{ raise_exception('Too many: ' + 'items') }}{% endif %}", {"items": [1, 2]}),
    ("type error", "{{ 'a' + 1 }}", {}),
    ("subscript of undefined", "{{ missing['x'] }}", {}),
    ("content parts", "{% for m in messages %}{% if m['content'] is string %}{{ m['content'] | trim }}{% else %}{% for p in m['content'] %}{% if p['type'] == 'text' %}{{ p['text'] | trim }}{% elif p['type'] == 'image' %}<img>{% endif %}{% endfor %}{% endif %}\n{% endfor %}", {"messages": [{"role": "user", "content": " hi "}, {"role": "user", "content": [{"type": "image"}, {"type": "text", "text": " there "}]}]}),
]


def main():
    with open(os.path.join(sys.argv[1], "tokenizer_config.json"), encoding="utf-8") as f:
        config = json.load(f)
    specials = {key: config[key] for key in ("bos_token", "eos_token", "unk_token", "pad_token") if key in config}
    renders = []
    for name, messages in CONVERSATIONS:
        context = dict(specials, messages=messages, add_generation_prompt=True)
        result = render(config["chat_template"], context)
        renders.append({"name": name, "messages": messages, "render": result["output"]})
    with open(os.path.join(HERE, "expected-renders.json"), "w", encoding="utf-8") as f:
        json.dump(renders, f, ensure_ascii=False, indent=1)
        f.write("\n")
    cases = []
    for name, source, context in CASES:
        cases.append(dict({"name": name, "template": source, "context": context}, **render(source, context)))
    with open(os.path.join(HERE, "template-cases.json"), "w", encoding="utf-8") as f:
        json.dump(cases, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
