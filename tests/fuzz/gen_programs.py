#!/usr/bin/env python3
"""Random whole Pelorin projects, for run_programs.py.

A project is a pelorin.jsonc and one to four modules under src/: an optional
macro library, optional helper modules and a main module with `main/0`. Each
module draws from one grammar of small functions below, one function per
construct: definitions with clauses, guards, defaults, docs, specs and types;
`case`, `cond`, `if`, `unless`, `with`, `try`, `fn`, captures, comprehensions,
structs, maps, pipes, sigils and interpolation; macros with quote and unquote,
used from their own module and from others through `require`, `import` and
`use`. Expressions are typed loosely (an integer, a text, a list of integers,
...) and variables are read only where they are bound, so that a program
without injected errors should compile and, mostly, run.

With some probability a project also gets deliberate errors: text mutations
(a lost `end`, a stray token, a cut file) and wrong forms placed in an
otherwise valid program (a pin outside a pattern, a bad arity, an unknown
module, a macro that raises). Those that no compiler may accept wherever they
stand (a module named by a Python keyword, `alias` inside a function) are
marked certain: run_programs.py fails a project accepted with one. Within a
module, a function calls only those below it in a random order, so that a
program that runs ends.

Everything follows from the seed. Classes of constructs whose Python output is
still being mended elsewhere are left out unless asked for (see
OPEN_CLASSES), so that a fixed seed keeps passing.

    gen_programs.py SEED [--with CLASS ...] [--all]   prints the project of SEED
"""
import argparse
import contextlib
import os
import random
import re
import sys

# Constructs that reach a known fault of the generated Python, left out by
# default; `--with NAME` brings one back. Drop an entry once main mends it.
OPEN_CLASSES = {}

INT, STR, BOOL, LIST, MAP, TUPLE, ATOM, FUN, ANY = "int", "str", "bool", "list", "map", "tuple", "atom", "fun", "any"
VALUE_TYPES = [INT, STR, BOOL, LIST, MAP, TUPLE, ATOM]

SPEC_OF = {INT: "integer()", STR: "string()", BOOL: "boolean()", LIST: "list(integer())",
           MAP: "map(atom(), integer())", TUPLE: "tuple()", ATOM: "atom()", FUN: "fun()", ANY: "term()"}

VAR_NAMES = ["x", "y", "n", "acc", "total", "count", "item", "name", "rest", "head", "value", "key",
             "left", "right", "step", "limit", "ok?", "done!", "café", "größe", "lambda", "yield",
             "pass", "from", "global", "match", "type", "_unused", "print", "len", "list"]
# Names the generated Python uses for itself: a variable may hide them.
PYTHON_NAMES = ["len", "repr", "range", "str", "isinstance", "print", "re", "math", "typing", "callable", "int"]
FUN_NAMES = ["add", "scale", "label", "pick", "walk", "sum_up", "valid?", "reset!", "pass",
             "from", "size", "classify", "twice_of", "fold", "render", "describe", "measure", "naïve"]
MODULE_WORDS = ["Shop", "Item", "Util", "Text", "Geo", "Point", "Json", "Orders", "Counter", "Ledger",
                "Tools", "Stats", "Parser", "Grid", "Path"]
STDLIB_WORDS = {"Json"}
KEYWORD_MODULES = ["Class", "Import", "Lambda", "Pass"]
ATOMS = [":ok", ":error", ":zero", ":one", ":big", ":small", ':"with space"', ":done?", ":Upper", ":do"]
WORDS = ["alpha", "beta", "gamma", "delta", "x", "b", "z"]


class Fun:
    """A function a module defines: what a call of it needs and gives."""

    def __init__(self, name, params, ret, private=False, shape="simple", injected=False):
        self.name = name
        self.params = params
        self.ret = ret
        self.private = private
        self.min_arity = len(params)  # less when the last parameter has a default
        self.shape = shape  # simple, clauses or recursive
        self.injected = injected  # defined by a macro, not by a def of its own
        self.rank = 0  # a body calls only functions of its module with a lower rank


class Macro:
    """A macro from the library below, with the types of its arguments."""

    def __init__(self, name, params, ret, text, literal_args=False):
        self.name = name
        self.params = params
        self.ret = ret
        self.text = text
        self.literal_args = literal_args


class Module:
    def __init__(self, segs, path):
        self.segs = segs
        self.path = path
        self.funs = []
        self.macros = []
        self.struct = None  # [(field, type)]
        self.consts = {}
        self.attrs = {}  # registered attributes (defattr) and the types their reads give
        self.types = []
        self.names = []  # modules this one names by use, import or require

    @property
    def dotted(self):
        return ".".join(self.segs)


class Project:
    def __init__(self):
        self.files = {}  # relative path -> text
        self.errors = []  # descriptions of deliberate errors
        self.certain = []  # those that no compiler may accept, wherever they stand
        self.mutated = False  # a text mutation may have cut a certain error out
        self.has_main = False

    def write(self, root):
        for path, text in self.files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)

    def render(self):
        out = []
        for path in sorted(self.files):
            out.append(f"==> {path} <==\n{self.files[path]}")
        if self.errors:
            out.append("deliberate errors: " + "; ".join(self.errors) + "\n")
        return "\n".join(out)


class Scope:
    """The variables a body may read, innermost block last."""

    def __init__(self, params=()):
        self.frames = [dict(params)]

    def bind(self, name, ty):
        self.frames[-1][name] = ty

    def of_type(self, ty):
        seen = {}
        for frame in self.frames:
            seen.update(frame)
        return [n for n, t in seen.items() if t == ty or ty == ANY]

    def names(self):
        seen = set()
        for frame in self.frames:
            seen.update(frame)
        return seen

    def nested(self):
        inner = Scope()
        inner.frames = [dict(f) for f in self.frames] + [{}]
        return inner


class Gen:
    def __init__(self, seed, classes=()):
        self.rng = random.Random(seed)
        self.classes = set(classes)
        self.counter = 0
        self.module = None
        self.modules = []
        self.errors_left = 0
        self.project = None
        self.simple = 0  # above 0 where Python needs one expression: no hoisted statements
        self.defining = None  # the Fun whose body is being written
        self.interp = 0  # above 0 inside an interpolation, whose text cannot nest strings freely
        self.dead = 0  # above 0 in a section that the compiler never compiles, such as cond clauses after `true`

    # ---- helpers -------------------------------------------------------

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, items):
        return self.rng.choice(items)

    def fresh(self, base=None):
        self.counter += 1
        if base is None and self.chance(0.02):
            return self.pick(PYTHON_NAMES)
        base = base or self.pick(VAR_NAMES)
        if base.endswith(("?", "!")):
            return f"{base[:-1]}{self.counter}{base[-1]}"
        return f"{base}{self.counter}"

    def want_error(self, p=0.08):
        if self.errors_left > 0 and self.chance(p):
            self.errors_left -= 1
            return True
        return False

    def note_error(self, what, certain=False):
        self.project.errors.append(what)
        if certain and not self.dead:
            self.project.certain.append(what)

    @contextlib.contextmanager
    def inside(self, counter):
        """Counts one more level of `counter` (simple, interp) while it runs."""
        setattr(self, counter, getattr(self, counter) + 1)
        try:
            yield
        finally:
            setattr(self, counter, getattr(self, counter) - 1)

    def simple_only(self):
        """Guards, filters, comprehension bodies and the like take no statement forms."""
        return self.inside("simple")

    # ---- project and modules ------------------------------------------

    def generate(self):
        self.project = Project()
        if self.chance(0.45):
            self.errors_left = self.rng.randint(1, 2)
        count = self.rng.randint(1, 4)
        used_paths = set()
        for i in range(count):
            segs, path = self.module_name(i, count, used_paths)
            self.modules.append(Module(segs, path))
        lib = self.modules[0] if count > 1 and self.chance(0.7) else None
        for i, module in enumerate(self.modules):
            self.declare(module, i, lib)
        for i, module in enumerate(self.modules):
            self.module = module
            self.defining = None
            self.project.files[module.path] = self.module_text(module, i)
            if module.segs[0] in KEYWORD_MODULES:
                # A module of macros alone has no Python module whose name could clash.
                runtime = module.funs or module.consts or module.struct or any(k == "import" for k, _ in module.names)
                self.note_error(f"a module whose Python name is the keyword {module.segs[0].lower()}",
                                certain=bool(runtime))
        self.project.files["pelorin.jsonc"] = self.config()
        if self.errors_left > 0 and self.chance(0.6):
            self.mutate_text()
        return self.project

    def module_name(self, index, count, used):
        while True:
            if index == count - 1:
                segs = ["Main"] if self.chance(0.7) else ["App", "Main"]
            elif self.chance(0.03):
                segs = [self.pick(KEYWORD_MODULES)]
            else:
                depth = 1 if self.chance(0.7) else 2
                segs = [self.pick(MODULE_WORDS) for _ in range(depth)]
            # A package under a standard-library name is refused whatever the module holds; a module
            # of one segment of that name gets the shadowing warning instead.
            if len(segs) > 1 and segs[0] in STDLIB_WORDS:
                continue
            path = "src/" + "/".join(camel_to_snake(s) for s in segs) + ".pel"
            if path not in used and not any(p.startswith(path[:-4] + "/") or path.startswith(p[:-4] + "/")
                                            for p in used):
                used.add(path)
                return segs, path

    def config(self):
        pairs = ['"source": ["src"]']
        if self.chance(0.3):
            pairs.append('"outDir": "dist"')
        if self.chance(0.2):
            pairs.append('"pyPackage": "app"')
        if self.chance(0.2):
            pairs.append('"targetPython": "3.11"')
        if self.chance(0.1):
            pairs.append('"$schema": 1')
        if self.want_error(0.15):
            bad = self.pick(['"source": 1', '"package": "yes"', '"sources": ["src"]', '"outDir": [1]'])
            pairs.append(bad)
            self.note_error(f"pelorin.jsonc has {bad}")
        text = "{\n  // generated\n  " + ",\n  ".join(pairs)
        text += ",\n}\n" if self.chance(0.3) else "\n}\n"
        return text

    def declare(self, module, index, lib):
        """Chooses what each module offers before any body is written, so calls can go anywhere."""
        is_main = index == len(self.modules) - 1
        if module is lib:
            module.macros = self.pick_macros()
            if self.chance(0.5):
                return  # macro-only
        if index > 0:
            earlier = self.modules[:index]
            for other in earlier:
                if other is lib or self.chance(0.4):
                    module.names.append((self.pick(["require", "import", "use"] if other.macros else
                                                   ["require", "import"]), other))
        if self.chance(0.35):
            module.struct = [(f, self.pick([INT, STR, LIST, ATOM])) for f in
                             self.rng.sample(["name", "count", "tags", "kind", "size", "class"], self.rng.randint(1, 3))]
        for _ in range(self.rng.randint(0, 2)):
            ty = self.pick([INT, STR, LIST])
            module.consts[self.fresh("limit" if ty == INT else "label")] = ty
        if self.chance(0.15):
            module.attrs = {"route": STR, "tag": LIST}
        used = set()
        for _ in range(self.rng.randint(1, 5)):
            name = self.pick(FUN_NAMES)
            if name in used:
                name = self.fresh(name)
            used.add(name)
            private = not is_main and self.chance(0.2)
            roll = self.rng.random()
            if roll < 0.15:
                fun = Fun(name, [LIST, INT] + [INT] * self.rng.randint(0, 1), INT, private, "recursive")
            else:
                params = [self.pick(VALUE_TYPES + [INT, INT, STR]) for _ in range(self.rng.randint(0, 3))]
                shape = "clauses" if params and roll < 0.5 else "simple"
                fun = Fun(name, params, self.pick(VALUE_TYPES + [INT, STR]), private, shape)
                if shape == "simple" and params and self.chance(0.2):
                    fun.min_arity = len(params) - 1
            module.funs.append(fun)
        if is_main:
            module.funs.append(Fun("main", [], ANY))
            self.project.has_main = True
        # Calls go from higher ranks to lower ones only, so that no program loops
        # forever through its own calls and the run time goes to programs that end.
        for rank, fun in enumerate(self.rng.sample(module.funs, len(module.funs))):
            fun.rank = rank
        if is_main:
            module.funs[-1].rank = len(module.funs)

    def module_text(self, module, index):
        lines = [f"defmodule {module.dotted} do"]
        body = []
        if self.chance(0.3):
            body.append(f"  @moduledoc {self.doc_text()}")
        for kind, other in module.names:
            if kind == "use":
                using = next((m for m in other.macros if m.name == "__using__"), None)
                if using is None:
                    kind = "require"
                else:
                    body.append(f"  use {other.dotted}, {self.str_lit()}")
                    module.funs.append(Fun("greet", [STR], STR, injected=True))
                    continue
            if kind == "import" and other.funs and self.chance(0.5):
                body.append(f"  {kind} {other.dotted}")
                body.append(f"  alias {other.dotted}, as: {self.pick(['A', 'B', 'Other'])}")
            else:
                body.append(f"  {kind} {other.dotted}")
        if self.chance(0.3):
            body.append(f"  pyimport {self.pick(['math', 'os.path', 'collections, as: coll', 'json'])}")
        if module.struct:
            fields = ", ".join(f"{f}: {self.literal(t)}" for f, t in module.struct)
            body.append(f"  defstruct {fields}" if self.chance(0.7) else f"  defstruct [{fields}]")
        for name, ty in module.consts.items():
            value = self.literal(ty)
            body.append(f"  @{name} {'hd([' + value + '])' if value.startswith('-') else value}")
        if module.attrs:
            body.extend(["  defattr :route", "  defattr :tag, accumulate: true", "  @tag 1", '  @route "/a"',
                         "  @tag 2"])
        if self.chance(0.3):
            body.extend(self.type_decls(module))
        for macro in module.macros:
            body.append("")
            body.extend("  " + line if line else "" for line in macro.text.splitlines())
        if self.want_error(0.3):
            body.append("  " + self.module_level_error(module))
        if self.chance(0.1):
            # Before any @on_definition: the hook would turn it into a plain def.
            body.extend(["", "  async def fetch(x) do", "    await $asyncio.sleep(0)", "    x", "  end"])
        hook = self.visible_macro(module, "trace")
        for fun in [f for f in module.funs if not f.injected]:
            body.append("")
            if hook and self.chance(0.2):
                body.append(f"  @on_definition {self.owner_of_macro(hook).dotted}.trace")
                hook = None
            body.extend(self.definition(module, fun))
        if self.chance(0.15):
            body.extend(self.macro_defined_functions(module))

        lines.extend(body)
        lines.append("end")
        return "\n".join(lines) + "\n"

    def type_decls(self, module):
        decls = []
        for name, body in [("pair(a, b)", "tuple(a, b)"), ("id()", "integer()"), ("bag(t)", "list(t)"),
                           ("maybe(a)", "a | nil")]:
            if self.chance(0.5):
                decls.append(f"  @type {name} :: {body}")
                module.types.append(name.split("(")[0])
        return decls

    # ---- definitions ----------------------------------------------------

    def definition(self, module, fun):
        self.defining = fun
        lines = []
        if fun.name != "main":
            lines.extend(self.fun_attributes(module, fun))
        kw = "defp" if fun.private else "def"
        if fun.name == "main":
            scope = Scope()
            lines.append(f"  def main do")
            lines.extend(self.main_body(module, scope, "    "))
            lines.append("  end")
            return lines
        shapes = {"simple": self.simple_def, "clauses": self.clause_defs, "recursive": self.recursive_def}
        lines.extend(shapes[fun.shape](kw, fun))
        return lines

    def fun_attributes(self, module, fun):
        out = []
        if self.chance(0.4):
            out.append(f"  @doc {self.doc_text()}")
            if self.chance(0.2):
                out.append('  @doc_trans zh_CN: "说明", fr: "texte"')
        if self.chance(0.15) and all(t in (INT, STR) for t in fun.params) and not fun.private:
            args = ", ".join(self.plain_literal(t) for t in fun.params)
            out.append(f'  @example """\n  pel> {fun.name}({args})\n  1\n  """')
        if self.chance(0.3):
            params = ", ".join(self.spec_type(module, t) for t in fun.params)
            out.append(f"  @spec {fun.name}({params}) :: {self.spec_type(module, fun.ret)}")
        if self.chance(0.15):
            out.append(f"  @allow :{self.pick(['stack_recursion', 'unused_function'])}")
        if self.chance(0.1) and all(t in (INT, STR, ATOM, BOOL) for t in fun.params):
            out.append(f"  @decorate {self.pick(['$functools.cache', '$functools.lru_cache(maxsize: 8)'])}")
        if self.want_error(0.2):
            out.append("  " + self.attribute_error(fun))
        elif self.want_error(0.1):
            missing = self.pick(["&missing/1", f"&{module.dotted}.missing/1"])
            out.append(f"  @decorate {missing}")
            self.note_error(f"@decorate {missing} with no missing/1", certain=True)
        return out

    def spec_type(self, module, ty):
        if ty == TUPLE and "pair" in module.types and self.chance(0.5):
            return "pair(integer(), string())"
        if ty == INT and "id" in module.types and self.chance(0.5):
            return "id()"
        if ty == LIST and "bag" in module.types and self.chance(0.5):
            return "bag(integer())"
        if ty == ANY and self.chance(0.3):
            return self.pick(["el", "a | nil", "term()"])
        return SPEC_OF[ty]

    def params_scope(self, fun, names):
        return Scope(zip(names, fun.params))

    def simple_def(self, kw, fun):
        names = [self.fresh() for _ in fun.params]
        if len(names) >= 2 and self.chance(0.05):
            n = self.fresh("")
            names[:2] = [f"ﬁle{n}", f"file{n}"]  # one Python name after NFKC
            self.note_error(f"parameters {names[0]} and {names[1]} of {fun.name}", certain=True)
        texts = list(names)
        if fun.min_arity < len(fun.params):
            texts[-1] += f" \\\\ {self.literal(fun.params[-1])}"
        scope = self.params_scope(fun, names)
        guard = ""
        if fun.params and self.chance(0.2):
            guard = " when " + self.guard(scope)
        head = f"{fun.name}({', '.join(texts)})" if fun.params or self.chance(0.7) else fun.name
        if self.chance(0.3):
            return [f"  {kw} {head}{guard}, do: {self.expr(fun.ret, scope, 2, '    ')}"]
        return [f"  {kw} {head}{guard} do", *self.body(fun.ret, scope, "    ", 3), "  end"]

    def clause_defs(self, kw, fun):
        lines = []
        clauses = self.rng.randint(2, 4)
        for i in range(clauses):
            last = i == clauses - 1
            scope = Scope()
            pats = [self.pattern(t, scope, 2, catch_all=last) for t in fun.params]
            guard = ""
            if not last and self.chance(0.3) and scope.of_type(INT):
                guard = " when " + self.guard(scope)
            head = f"{fun.name}({', '.join(pats)}){guard}"
            if self.chance(0.5):
                lines.append(f"  {kw} {head}, do: {self.expr(fun.ret, scope, 2, '    ')}")
            else:
                lines.extend([f"  {kw} {head} do", *self.body(fun.ret, scope, "    ", 2), "  end"])
        return lines

    def recursive_def(self, kw, fun):
        """A list walk with an accumulator: a tail self-call, or a call under an operator."""
        extra = ["_" for _ in fun.params[2:]]
        rest_args = [self.literal(t) for t in fun.params[2:]]
        acc = self.fresh("acc")
        h, t = self.fresh("h"), self.fresh("t")
        tail = ", ".join([t, f"{acc} + {h}"] + rest_args)
        base = ", ".join(["[]", acc] + extra)
        step = ", ".join([f"[{h} | {t}]", acc] + extra)
        call = f"{fun.name}({tail})" if self.chance(0.6) else f"recur({tail})"
        if self.chance(0.3):
            call = f"{h} + {fun.name}({', '.join([t, acc] + rest_args)})"
        return [f"  {kw} {fun.name}({base}), do: {acc}",
                f"  {kw} {fun.name}({step}) do", f"    {call}", "  end"]

    def macro_defined_functions(self, module):
        """Functions a macro defines at module level, named by an atom."""
        maker = self.visible_macro(module, "defconst")
        if maker is None:
            return []
        name = self.fresh("const")
        if self.chance(0.1):
            self.note_error("a function defined under the empty name", certain=True)
            name_atom = ':""'
        else:
            name_atom = f":{name}"
        module.funs.append(Fun(name, [], INT, injected=True))
        return ["", f"  {self.macro_ref(module, maker)}({name_atom}, {self.rng.randint(0, 99)})"]

    def main_body(self, module, scope, ind):
        lines = []
        for _ in range(self.rng.randint(1, 4)):
            lines.extend(self.statement(scope, ind, 2))
        for fun in self.callable_funs(module):
            if fun.name == "main":
                continue
            call = self.call_fun(fun, scope, 1, ind)
            lines.append(f"{ind}IO.puts(inspect({call}))")
        if self.chance(0.5):
            lines.append(f"{ind}IO.inspect({self.expr(ANY, scope, 2, ind)})")
        return lines

    # ---- bodies and statements -----------------------------------------

    def body(self, ty, scope, ind, depth):
        lines = []
        for _ in range(self.rng.randint(0, 2)):
            lines.extend(self.statement(scope, ind, depth))
        lines.append(ind + self.expr(ty, scope, depth, ind))
        return lines

    def statement(self, scope, ind, depth):
        if self.want_error():
            return [ind + self.statement_error(scope)]
        roll = self.rng.random()
        if roll < 0.45:
            return self.binding(scope, ind, depth)
        if roll < 0.6:
            return self.destructure(scope, ind, depth)
        if roll < 0.7:
            return [f"{ind}IO.puts({self.expr(STR, scope, depth, ind)})"]
        if roll < 0.8 and self.visible_macro(self.module, "bind_double"):
            return self.macro_statement(scope, ind)
        if roll < 0.88:
            form = self.pick([self.if_form, self.case_form, self.cond_form, self.try_form, self.unless_form])
            return (ind + form(self.pick(VALUE_TYPES), scope.nested(), depth, ind)).splitlines()
        if roll < 0.9:
            return [f"{ind}_ = {self.deep_form(scope)}"]
        return [f"{ind}_ = {self.expr(ANY, scope, depth, ind)}"]

    def deep_form(self, scope):
        """Forms nested far deeper than people write them, near the limits of Python's parser."""
        text = self.leaf(INT, scope)
        for _ in range(self.rng.randint(5, 45)):
            text = self.pick([
                f"if {self.opening(self.leaf(BOOL, scope))} do {text} else 0 end",
                f"case {self.opening(self.leaf(INT, scope))} do _ -> {text} end",
                f"try do {text} rescue _ -> 0 end",
                f"(fn -> {text} end).()",
                f"(fn -> _ = 1; {text} end).()",
                f"with {{:ok, w}} <- {{:ok, 1}} do {text} end",
                f"hd([{text}])",
                f"elem({{{text}}}, 0)",
                f"({text} + 1)",
                f"cond do {self.leaf(BOOL, scope)} -> {text}; true -> 0 end",
            ])
        return text

    def binding(self, scope, ind, depth):
        ty = self.pick(VALUE_TYPES + [INT, STR, FUN])
        name = self.fresh()
        text = self.expr(ty, scope, depth, ind)
        scope.bind(name, ty)
        return [f"{ind}{name} = {text}"]

    def destructure(self, scope, ind, depth):
        """A match whose pattern has the shape of the value, so it cannot fail at run time."""
        a, b = self.fresh(), self.fresh()
        roll = self.rng.random()
        if roll < 0.3:
            text = f"{{{a}, {b}}} = {{{self.expr(INT, scope, depth, ind)}, {self.expr(STR, scope, depth, ind)}}}"
            scope.bind(a, INT)
            scope.bind(b, STR)
        elif roll < 0.55:
            text = f"[{a} | {b}] = [{self.expr(INT, scope, depth, ind)}, {self.expr(INT, scope, 1, ind)}]"
            scope.bind(a, INT)
            scope.bind(b, LIST)
        elif roll < 0.75:
            text = f"%{{size: {a}}} = %{{size: {self.expr(INT, scope, depth, ind)}, other: 1}}"
            scope.bind(a, INT)
        elif roll < 0.85 and self.module.struct:
            field, fty = self.pick(self.module.struct)
            text = f"%{self.module.dotted}{{{field}: {a}}} = {self.struct_lit(self.module, scope, depth, ind)}"
            scope.bind(a, fty)
        else:
            text = f"{a} = {b} = {self.expr(INT, scope, depth, ind)}"
            scope.bind(a, INT)
            scope.bind(b, INT)
        return [ind + text]

    # ---- expressions ---------------------------------------------------

    def expr(self, ty, scope, depth, ind):
        """An expression of type `ty`; at depth 0 only leaves."""
        if depth <= 0 or self.chance(0.25):
            return self.leaf(ty, scope)
        makers = EXPR_MAKERS[ty] if ty in EXPR_MAKERS else EXPR_MAKERS[self.pick(VALUE_TYPES)]
        maker = self.pick(makers)
        if self.simple and maker in HOISTING_MAKERS:
            return self.leaf(ty, scope)
        text = maker(self, ty if ty != ANY else self.pick(VALUE_TYPES), scope, depth - 1, ind)
        return text if text is not None else self.leaf(ty, scope)

    def arg(self, ty, scope, depth, ind):
        """An expression that can open the arguments of a command call such as `case x do`:
        a leading `-`, `(` or `%Name{` would make it an operator or a parenthesised call."""
        return self.opening(self.expr(ty, scope, depth, ind))

    def opening(self, text):
        return f"hd([{text}])" if re.match(r"[-(]|%[^{]", text) else text

    def leaf(self, ty, scope):
        names = scope.of_type(ty)
        if names and self.chance(0.6):
            return self.pick(names)
        consts = [n for n, t in [*self.module.consts.items(), *self.module.attrs.items()] if t == ty]
        if consts and self.chance(0.3):
            return "@" + self.pick(consts)
        if ty == ANY:
            ty = self.pick(VALUE_TYPES)
        if ty == FUN:
            return self.pick(["fn x -> x + 1 end", "&(&1 * 2)", "&abs/1"])
        return self.literal(ty)

    def literal(self, ty):
        if ty == INT:
            return self.pick(["0", "1", "2", "7", "42", "-3", "1_000", "9223372036854775807", "100"])
        if ty == STR:
            return self.str_lit()
        if ty == BOOL:
            return self.pick(["true", "false"])
        if ty == LIST:
            return self.pick(["[]", "[1, 2, 3]", "[0]", "[5, -1]"])
        if ty == MAP:
            return self.pick(["%{}", "%{a: 1}", "%{a: 1, b: 2}"])
        if ty == TUPLE:
            return self.pick(["{}", "{1}", "{1, \"two\"}", "{:ok, 3}"])
        if ty == ATOM:
            return self.pick(ATOMS)
        if ty == FUN:
            return "fn x -> x end"
        return "nil"

    def plain_literal(self, ty):
        """A literal that a macro body can compute with: no unary minus, no underscores."""
        if ty == INT:
            return self.pick(["0", "3", "12"])
        if ty == STR:
            return self.pick(['"hello"', '""'])
        return self.literal(ty)

    def str_lit(self):
        return self.pick(['""', '"hello"', '"a\\tb"', '"quote \\" inside"', '"{braces}"', '"back\\\\slash"',
                          '"line\\nbreak"', '"hash \\#{not}"', '"ünï"', '"%{x}"', '"\\e"'])

    def doc_text(self):
        return self.pick(['"Does a thing."', '"""\n  Heredoc text\n  with two lines.\n  """',
                          'since: "1.0"', 'false', '"Uses `code` and \\"quotes\\"."', '"Three \\"\\"\\" quotes"'])

    def guard(self, scope):
        ints = scope.of_type(INT)
        if ints:
            v = self.pick(ints)
            return self.pick([f"{v} > 0", f"is_integer({v}) and {v} < 100", f"{v} in [1, 2, 3]",
                              f"not ({v} == 0)", f"rem({v}, 2) == 0"])
        return "true"

    # Each maker returns an expression of its type, or None when it does not fit.

    def int_arith(self, ty, scope, depth, ind):
        op = self.pick(["+", "-", "*"])
        return f"{self.expr(INT, scope, depth, ind)} {op} {self.expr(INT, scope, depth, ind)}"

    def int_builtin(self, ty, scope, depth, ind):
        roll = self.rng.random()
        if roll < 0.25:
            return f"div({self.expr(INT, scope, depth, ind)}, {self.pick(['2', '3', '-7'])})"
        if roll < 0.4:
            return f"rem({self.expr(INT, scope, depth, ind)}, {self.pick(['2', '5'])})"
        if roll < 0.6:
            return f"length({self.expr(LIST, scope, depth, ind)})"
        if roll < 0.7:
            return f"map_size({self.expr(MAP, scope, depth, ind)})"
        if roll < 0.8:
            return f"max({self.expr(INT, scope, depth, ind)}, {self.expr(INT, scope, depth, ind)})"
        if roll < 0.9:
            return f"elem({{{self.expr(INT, scope, depth, ind)}, 1}}, 0)"
        return f"hd([{self.expr(INT, scope, depth, ind)}])"

    def pipe(self, ty, scope, depth, ind):
        funs = [f for f in self.callable_funs(self.module) if f.ret == ty and f.params]
        if not funs:
            return None
        fun = self.pick(funs)
        count = self.rng.randint(max(1, fun.min_arity), len(fun.params))
        first = self.expr(fun.params[0], scope, depth, ind)
        rest = [self.expr(t, scope, depth, ind) for t in fun.params[1:count]]
        # In parentheses: as the left operand of `*`, a pipe would take the product as its call.
        return f"({first} |> {self.fun_ref(fun)}({', '.join(rest)}))"

    def call(self, ty, scope, depth, ind):
        funs = [f for f in self.callable_funs(self.module) if f.ret == ty and f.name != "main"]
        if not funs:
            return None
        return self.call_fun(self.pick(funs), scope, depth, ind)

    def call_fun(self, fun, scope, depth, ind):
        count = self.rng.randint(fun.min_arity, len(fun.params))
        args = ", ".join(self.expr(t, scope, depth, ind) for t in fun.params[:count])
        if self.want_error(0.05):
            self.note_error(f"recur outside a tail in a call of {fun.name}")
            return f"recur({args})"
        return f"{self.fun_ref(fun)}({args})"

    def fun_ref(self, fun):
        owner = next(m for m in self.modules if fun in m.funs)
        if owner is self.module:
            return fun.name if self.chance(0.8) else f"{owner.dotted}.{fun.name}"
        return f"{owner.dotted}.{fun.name}"

    def callable_funs(self, module):
        funs = [f for f in module.funs if self.defining is None or f.rank < self.defining.rank]
        for other in self.modules:
            if other is not module and self.modules.index(other) < self.modules.index(module):
                funs.extend(f for f in other.funs if not f.private and f.name != "main")
        return funs

    def apply_fun(self, ty, scope, depth, ind):
        if ty != INT:
            return None
        funs = scope.of_type(FUN)
        target = self.pick(funs) if funs and self.chance(0.7) else f"({self.fn_expr(FUN, scope, depth, ind)})"
        return f"{target}.({self.expr(INT, scope, depth, ind)})"

    def str_concat(self, ty, scope, depth, ind):
        return f"{self.expr(STR, scope, depth, ind)} <> {self.expr(STR, scope, depth, ind)}"

    def interpolation(self, ty, scope, depth, ind):
        # A string nested in an interpolation ends at its first quote, whatever it interpolates;
        # and Python takes an interpolated quote only through a temporary, a statement.
        if self.interp or self.simple:
            return None
        parts = []
        for _ in range(self.rng.randint(1, 3)):
            parts.append(self.pick(["a", " ", "{", "}", "x=", "\\\"", "#", "\\\\", "é"]))
            with self.inside("interp"):
                inner = self.expr(self.pick([INT, STR, ATOM]), scope, depth, ind)
            parts.append("#{" + inner + "}")
        return '"' + "".join(parts) + '"'

    def str_builtin(self, ty, scope, depth, ind):
        roll = self.rng.random()
        if roll < 0.4:
            return f"to_string({self.expr(INT, scope, depth, ind)})"
        if roll < 0.6:
            return f"inspect({self.expr(ANY, scope, depth, ind)})"
        if roll < 0.7:
            return f"({self.expr(STR, scope, depth, ind)} |> .upper())"
        if roll < 0.8:
            return f"($math.floor({self.expr(INT, scope, depth, ind)}) |> to_string())"
        return f'$(os.path).basename("a/b")'

    def sigil(self, ty, scope, depth, ind):
        if self.interp:
            return None
        names = scope.of_type(INT)
        splice = self.pick(names) if names else "1"
        return self.pick([f"~s(text #{{{splice}}} (nested) more)", "~s[plain]", f"~sql(select <%= {splice} %> from t)",
                          f'~p"a <%%= raw %> b"', "~html|<b>{x}</b>|", f"$python(str(<%= {splice} %>))",
                          '~s"""\n' + ind + "heredoc #{1}\n" + ind + '"""'])

    def bool_compare(self, ty, scope, depth, ind):
        op = self.pick(["<", ">", "==", "!=", "<=", ">="])
        return f"{self.expr(INT, scope, depth, ind)} {op} {self.expr(INT, scope, depth, ind)}"

    def bool_logic(self, ty, scope, depth, ind):
        roll = self.rng.random()
        if roll < 0.3:
            return f"not {self.expr(BOOL, scope, depth, ind)}"
        if roll < 0.6:
            return f"{self.expr(BOOL, scope, depth, ind)} {self.pick(['and', 'or'])} {self.expr(BOOL, scope, depth, ind)}"
        if roll < 0.8:
            return f"{self.expr(INT, scope, depth, ind)} in {self.expr(LIST, scope, depth, ind)}"
        return f"{self.pick(['is_integer', 'is_nil', 'is_list', 'is_map', 'is_binary'])}({self.expr(ANY, scope, depth, ind)})"

    def list_build(self, ty, scope, depth, ind):
        roll = self.rng.random()
        if roll < 0.4:
            items = [self.expr(INT, scope, depth, ind) for _ in range(self.rng.randint(1, 3))]
            return "[" + ", ".join(items) + "]"
        if roll < 0.6:
            return f"{self.expr(LIST, scope, depth, ind)} ++ {self.expr(LIST, scope, depth, ind)}"
        if self.simple:
            return None
        return self.comprehension(ty, scope, depth, ind)

    def comprehension(self, ty, scope, depth, ind):
        inner = scope.nested()
        items = []
        for _ in range(self.rng.randint(1, 2)):
            if self.chance(0.7) or not items:
                x = self.fresh("x")
                # The form is chosen before a source is written: a deliberate error in a source
                # thrown away would be noted for nothing.
                if self.chance(0.2):
                    y = self.fresh("y")
                    items.append(f"{{{x}, {y}}} <- [{{1, 2}}, {{3, 4}}]")
                    inner.bind(y, INT)
                elif self.chance(0.5):
                    items.append(f"{x} <- 1..{self.rng.randint(0, 4)}")
                elif items:
                    with self.simple_only():
                        items.append(f"{x} <- {self.expr(LIST, scope, depth, ind)}")
                else:
                    items.append(f"{x} <- {self.arg(LIST, scope, depth, ind)}")
                inner.bind(x, INT)
            else:
                with self.simple_only():
                    items.append(self.expr(BOOL, inner, 1, ind))
        with self.simple_only():
            if ty == MAP:
                key = self.pick(inner.of_type(INT))
                body = f"{{{key}, {self.expr(INT, inner, depth, ind)}}}"
                return f"(for {', '.join(items)}, into: %{{}}, do: {body})"
            body = self.expr(INT, inner, depth, ind)
        if self.chance(0.5):
            return f"(for {', '.join(items)}, do: {body})"
        return f"for {', '.join(items)} do\n{ind}  {body}\n{ind}end"

    def map_build(self, ty, scope, depth, ind):
        roll = self.rng.random()
        if roll < 0.4:
            return f"%{{a: {self.expr(INT, scope, depth, ind)}, b: {self.expr(INT, scope, depth, ind)}}}"
        if roll < 0.6:
            return f"%{{{self.expr(MAP, scope, depth, ind)} | a: {self.expr(INT, scope, depth, ind)}}}"
        if roll < 0.75:
            return f'%{{"key" => {self.expr(INT, scope, depth, ind)}, 1 => 2, :atom => 3}}'
        if self.simple:
            return None
        return self.comprehension(MAP, scope, depth, ind)

    def tuple_build(self, ty, scope, depth, ind):
        owners = [m for m in self.modules[:self.modules.index(self.module) + 1] if m.struct]
        if owners and self.chance(0.3):
            return self.struct_lit(self.pick(owners), scope, depth, ind)
        items = [self.expr(self.pick(VALUE_TYPES), scope, depth, ind) for _ in range(self.rng.randint(0, 3))]
        return "{" + ", ".join(items) + "}"

    def struct_lit(self, module, scope, depth, ind):
        fields = self.rng.sample(module.struct, self.rng.randint(0, len(module.struct)))
        pairs = ", ".join(f"{f}: {self.expr(t, scope, depth, ind)}" for f, t in fields)
        base = f"%{module.dotted}{{{pairs}}}"
        if fields and self.chance(0.3):
            return f"%{module.dotted}{{{base} | {pairs}}}"
        return base

    def atom_build(self, ty, scope, depth, ind):
        return self.pick(ATOMS)

    def fn_expr(self, ty, scope, depth, ind):
        inner = scope.nested()
        roll = self.rng.random()
        if roll < 0.35:
            x = self.fresh("x")
            inner.bind(x, INT)
            return f"fn {x} -> {self.expr(INT, inner, depth, ind)} end"
        if roll < 0.55:
            ints = scope.of_type(INT)
            other = self.pick(ints) if ints else "1"
            return f"&(&1 + {other})"
        if roll < 0.65:
            funs = [f for f in self.callable_funs(self.module) if len(f.params) == 1]
            if funs:
                fun = self.pick(funs)
                return f"&{self.fun_ref(fun)}/1"
            return "&to_string/1"
        if self.simple:
            return "&(&1)"
        # several clauses, lifted into a local function
        x = self.fresh("x")
        inner.bind(x, INT)
        body = self.body(INT, inner, ind + "    ", depth)
        return "\n".join([f"fn", f"{ind}  0 -> {self.literal(INT)}", f"{ind}  {x} when {x} < 0 -> -{x}",
                          f"{ind}  {x} ->", *body, f"{ind}end"])

    # ---- control forms, usable as expressions and statements ------------

    def if_form(self, ty, scope, depth, ind):
        cond = self.arg(BOOL, scope, depth, ind)
        word = "if" if self.chance(0.8) else "unless"
        if self.chance(0.3):
            # The keyword form would take in what follows it: parenthesised, it stays whole.
            return f"({word} {cond}, do: {self.expr(ty, scope, depth, ind)}, else: {self.expr(ty, scope, depth, ind)})"
        then = self.body(ty, scope.nested(), ind + "  ", depth)
        other = self.body(ty, scope.nested(), ind + "  ", depth)
        return "\n".join([f"{word} {cond} do", *then, f"{ind}else", *other, f"{ind}end"])

    def unless_form(self, ty, scope, depth, ind):
        return f"unless {self.arg(BOOL, scope, depth, ind)} do\n{ind}  {self.expr(ty, scope, depth, ind)}\n{ind}end"

    def case_form(self, ty, scope, depth, ind):
        subject_ty = self.pick([INT, STR, TUPLE, LIST, ATOM, MAP])
        lines = [f"case {self.arg(subject_ty, scope, depth, ind)} do"]
        clauses = self.rng.randint(1, 3)
        for i in range(clauses):
            inner = scope.nested()
            pat = self.pattern(subject_ty, inner, 2, catch_all=i == clauses - 1)
            guard = ""
            if self.chance(0.2) and inner.of_type(INT):
                guard = " when " + self.guard(inner)
            body = self.body(ty, inner, ind + "    ", depth)
            if len(body) == 1 and self.chance(0.5):
                lines.append(f"{ind}  {pat}{guard} -> {body[0].strip()}")
            else:
                lines.extend([f"{ind}  {pat}{guard} ->", *body])
        lines.append(f"{ind}end")
        return "\n".join(lines)

    def cond_form(self, ty, scope, depth, ind):
        lines = ["cond do"]
        with contextlib.ExitStack() as after_true:
            for _ in range(self.rng.randint(1, 2)):
                with self.simple_only():
                    cond = self.expr(BOOL, scope, 1, ind)
                lines.append(f"{ind}  {cond} -> {self.expr(ty, scope, depth, ind + '  ')}")
                if cond == "true":
                    # The clauses after it are never compiled.
                    after_true.enter_context(self.inside("dead"))
            lines.append(f"{ind}  true -> {self.expr(ty, scope, depth, ind + '  ')}")
        lines.append(f"{ind}end")
        return "\n".join(lines)

    def with_form(self, ty, scope, depth, ind):
        inner = scope.nested()
        items = []
        generators = False
        for _ in range(self.rng.randint(1, 3)):
            v = self.fresh("v")
            roll = self.rng.random()
            generators = generators or roll < 0.5 or roll >= 0.8
            if roll < 0.5:
                guard = ""
                if self.want_error(0.1):
                    guard = f" when {v} > 0"
                    self.note_error("a `with` generator with a guard", certain=True)
                items.append(f"{{:ok, {v}}}{guard} <- {{:ok, {self.expr(INT, inner, depth, ind)}}}")
            elif roll < 0.8:
                items.append(f"{v} = {self.expr(INT, inner, depth, ind)}")
            else:
                items.append(f"[{v} | _] <- {self.expr(LIST, inner, depth, ind)}")
            inner.bind(v, INT)
        body = self.expr(ty, inner, depth, ind + "  ")
        if ty == INT or self.chance(0.5):
            # Without a generator nothing can fail to match, and the else section is never compiled.
            with self.inside("dead") if not generators else contextlib.nullcontext():
                failed, other = self.expr(ty, scope, 1, ind), self.expr(ty, scope, 1, ind)
            lines = [f"with {', '.join(items)} do", f"{ind}  {body}", f"{ind}else",
                     f"{ind}  {{:error, _}} -> {failed}", f"{ind}  _ -> {other}", f"{ind}end"]
            return "\n".join(lines)
        return f"with {', '.join(items)} do\n{ind}  {body}\n{ind}end"

    def try_form(self, ty, scope, depth, ind):
        lines = ["try do", *self.body(ty, scope.nested(), ind + "  ", depth)]
        if self.chance(0.3):
            lines.append(f'{ind}  raise "boom"')
        rescue = self.chance(0.8)
        if rescue:
            e = self.fresh("e")
            lines.append(f"{ind}rescue")
            if self.chance(0.5):
                lines.append(f"{ind}  {e} in $builtins.RuntimeError -> {self.expr(ty, scope, 1, ind)}")
            lines.append(f"{ind}  _ -> {self.expr(ty, scope, 1, ind)}")
        if not rescue or self.chance(0.3):
            lines.extend([f"{ind}after", f"{ind}  {self.expr(ANY, scope, 1, ind)}"])
        lines.append(f"{ind}end")
        return "\n".join(lines)

    def block_form(self, ty, scope, depth, ind):
        form = self.pick([self.if_form, self.case_form, self.cond_form, self.with_form, self.try_form])
        return form(ty, scope.nested(), depth, ind + "  ")

    # ---- macros ------------------------------------------------------------

    def pick_macros(self):
        chosen = [m for m in MACRO_LIBRARY if self.chance(0.6)]
        if not chosen:
            chosen = [MACRO_LIBRARY[0]]
        names = {m.name for m in chosen}
        if names & {"quad", "quad_late"} and "twice" not in names:
            chosen.append(next(m for m in MACRO_LIBRARY if m.name == "twice"))
        if self.want_error(0.3):
            chosen.append(self.pick(BROKEN_MACROS))
            self.note_error(f"broken macro {chosen[-1].name}")
        return chosen

    def visible_macros(self, module):
        found = list(module.macros)
        for _, other in module.names:
            found.extend(other.macros)
        return found

    def owner_of_macro(self, macro):
        return next(m for m in self.modules if macro in m.macros)

    def visible_macro(self, module, name):
        return next((m for m in self.visible_macros(module) if m.name == name), None)


    def macro_ref(self, module, macro):
        if macro in module.macros or self.chance(0.6):
            return macro.name
        return f"{self.owner_of_macro(macro).dotted}.{macro.name}"

    def macro_call(self, ty, scope, depth, ind):
        macros = [m for m in self.visible_macros(self.module) if m.ret == ty]
        if not macros:
            return None
        macro = self.pick(macros)
        if self.simple and macro.name in HOISTING_MACROS:
            return None
        if macro.literal_args:
            args = [self.plain_literal(t) for t in macro.params]
        else:
            # A macro may place its arguments where Python takes one expression only.
            with self.simple_only():
                args = [self.expr(t, scope, depth, ind) for t in macro.params]
        return f"{self.macro_ref(self.module, macro)}({', '.join(args)})"

    def macro_statement(self, scope, ind):
        macro = self.visible_macro(self.module, "bind_double")
        line = f"{ind}{self.macro_ref(self.module, macro)}({self.expr(INT, scope, 1, ind)})"
        scope.bind("doubled", INT)
        return [line]

    # ---- patterns ----------------------------------------------------------

    def pattern(self, ty, scope, depth, catch_all=False):
        """A pattern for a value of type `ty`; binds its variables in `scope`."""
        if catch_all or depth <= 0 or self.chance(0.3):
            if self.chance(0.3):
                return "_"
            name = self.fresh()
            scope.bind(name, ty)
            return name
        if ty == INT:
            pinned = scope.of_type(INT)
            if pinned and self.chance(0.2):
                return "^" + self.pick(pinned)
            return self.pick(["0", "1", "-1", "42"])
        if ty == STR:
            return self.pick(['"hello"', '""', '"a\\tb"'])
        if ty == ATOM:
            return self.pick(ATOMS)
        if ty == BOOL:
            return self.pick(["true", "false"])
        # A shape is chosen before its parts, which bind only the names the pattern holds.
        if ty == LIST:
            roll = self.rng.random()
            if roll < 0.3:
                return "[]"
            h = self.pattern(INT, scope, depth - 1)
            if roll < 0.7:
                t = self.fresh("t")
                scope.bind(t, LIST)
                return f"[{h} | {t}]"
            return f"[{h}, _]"
        if ty == TUPLE:
            shape = self.pick(["{{{}, _}}", "{{}}", "{{:ok, {}}}", "{{{}}}"])
        elif ty == MAP:
            shape = self.pick(["%{{a: {}}}", "%{{}}", '%{{"key" => {}, 1 => _}}'])
        if ty in (TUPLE, MAP):
            holes = shape.replace("{{", "").replace("}}", "").count("{}")
            return shape.format(*(self.pattern(INT, scope, depth - 1) for _ in range(holes)))
        if ty == FUN:
            name = self.fresh()
            scope.bind(name, FUN)
            return name
        return "_"

    # ---- deliberate errors ------------------------------------------------

    def statement_error(self, scope):
        roll = self.rng.random()
        if roll < 0.2:
            return self.misplaced_module_form()
        if roll < 0.3:
            # The compiler's own temporaries are named so.
            name = "_pel_" + self.fresh("v")
            scope.bind(name, INT)
            self.note_error(f"variable {name}", certain=True)
            return f"{name} = 1"
        return self.expression_error(scope)

    def misplaced_module_form(self):
        """A form of the module body written in a function's body or in a fn's."""
        other = self.pick(self.modules).dotted
        form = self.pick([f"alias {other}", f"alias {other}, as: Other", f"import {other}", f"require {other}",
                          "pyimport math", "pyimport collections, as: coll", "def inner(x), do: x",
                          "defp inner(x), do: x"])
        self.note_error(f"{form!r} inside a function", certain=True)
        return form if self.chance(0.5) else f"_ = fn x -> {form}; x end"

    def expression_error(self, scope):
        names = sorted(scope.names()) or ["x"]
        v = self.pick(names)
        bad = self.pick([
            f"y = ^{v}", f"{v} :: integer()", f"{v} | 1", "quote do: 1", "break(1)", "loop do 1 end",
            "spawn(fn -> 1 end)", "IO.write(\"x\")", ":lists.reverse([1])", f"{v}.class", "@missing_attr",
            "for x <- [1], into: [] do x end", "for x <- [1], uniq: true do x end", "case 1 do a, b -> a end",
            "try do 1 end", "&(1 + 2)", "&(\"a\"/1)", "f(k: 1, 2)", "[1 | 2]", "await 1", "~xy(abc)",
            "$python(   )", "$python(<%= case 1 do _ -> 2 end %>)", "recur(1, 2, 3, 4, 5)", "fn end",
            "x = 1 y = 2", "\"#{a b}\"", "'single'", "%user{}", "1 |> 2", "\"\\q\"", "$9", "~r<a>",
            "%Nowhere{a: 1}.a", "cond do 1 end", "for x > 0, do: x", "fn {a, b} when a, b -> a end",
            "defstruct a: 1", "unquote(1)", f"{v}.(1, 2) |> 3",
        ])
        self.note_error(f"statement {bad!r}")
        return bad

    def module_level_error(self, module):
        if self.chance(0.1):
            return self.certain_module_level_error(module)
        bad = self.pick([
            "foo 1", 'defstruct "x"', "defstruct []", '@doc_trans zh: "x"', "@spec nope() :: integer()",
            "@type t() :: integer()", "@type Bad() :: integer()", '@param nope, "x"', "@dup 1\n  @dup 2",
            "def 42, do: 1", "def f(a \\\\ 1, b), do: a", "def g(x), do: x\n  defp g(x, y), do: y",
            "def h(x), do: x\n  @doc \"x\"\n  def h(x, y), do: y", "defmacro m(1) do 1 end",
            "defmacro d(x) do x end\n  defmacro d(y) do y end", "use Unknown.Lib", "import Nowhere",
            "require Missing", "alias 1", "@allow :bogus", "@decorate case 1 do _ -> 1 end",
            'defattr "x"', "defattr :doc", "@on_definition nothing", "defmodule Inner do\n  end",
            "async def main, do: 1", "@spec x(integer()) :: wrong", "@type id() :: list(a)",
            "@moduledoc_trans fr: \"x\"", "@example 1", "@doc 42", "1 + 1", "@limit2", "def do: 1",
        ])
        self.note_error(f"module-level {bad!r}")
        return bad

    def certain_module_level_error(self, module):
        # A defp's Python name has another _ in front, so `defp _pel_helper` is no error.
        bad = self.pick(['def ""(x), do: x', 'defp ""(x), do: x', "def _pel_helper(x), do: x",
                         "@_pel_limit 1\n  def read_pel_limit, do: @_pel_limit",
                         "def ﬁnd(x), do: x\n  def find(x), do: x + 1", "@ﬁ 1\n  def fi, do: 2"])
        self.note_error(f"module-level {bad!r}", certain=True)
        return bad

    def attribute_error(self, fun):
        bad = self.pick([f"@spec {fun.name}(integer(), integer(), integer(), integer()) :: integer()",
                         f'@param missing_param, "text"', "@spec wrong_name() :: integer()",
                         "@allow 1", '@doc """\n  pel> 1\n  """\n  @doc "twice"'])
        self.note_error(f"attribute {bad!r}")
        return bad

    def mutate_text(self):
        """A syntax-level mistake in one source file."""
        self.project.mutated = True
        path = self.pick(sorted(p for p in self.project.files if p.endswith(".pel")))
        lines = self.project.files[path].split("\n")
        roll = self.rng.random()
        i = self.rng.randrange(len(lines))
        if roll < 0.25:
            ends = [k for k, l in enumerate(lines) if l.strip() == "end"]
            if ends:
                i = self.pick(ends)
            del lines[i]
            what = f"line {i + 1} deleted"
        elif roll < 0.5:
            junk = self.pick([")", "]", "end", "->", "=>", "'x'", "\\", "$", "%", '"open', "~r<x>", "@1", "~",
                              "1e+", "99999999999999999999", ":", "do", "else", ",", "fn", "&", "\\\\", "|>"])
            lines.insert(i, junk)
            what = f"{junk!r} inserted at line {i + 1}"
        elif roll < 0.65:
            lines[i] = lines[i] * 2 if lines[i].strip() else "x x x"
            what = f"line {i + 1} doubled"
        elif roll < 0.8:
            j = min(i + 1, len(lines) - 1)
            lines[i], lines[j] = lines[j], lines[i]
            what = f"lines {i + 1} and {j + 1} swapped"
        else:
            text = "\n".join(lines)
            cut = self.rng.randrange(len(text))
            self.project.files[path] = text[:cut]
            self.note_error(f"{path} cut after {cut} characters")
            return
        self.project.files[path] = "\n".join(lines)
        self.note_error(f"{path}: {what}")


# Makers whose Python needs statements before the expression (a `case`, a lifted
# fn): refused where Python takes one expression only.
HOISTING_MAKERS = {Gen.block_form, Gen.comprehension}
HOISTING_MACROS = {"clamp", "kind_of"}

EXPR_MAKERS = {
    INT: [Gen.int_arith, Gen.int_arith, Gen.int_builtin, Gen.call, Gen.call, Gen.pipe, Gen.apply_fun,
          Gen.macro_call, Gen.macro_call, Gen.block_form],
    STR: [Gen.str_concat, Gen.interpolation, Gen.interpolation, Gen.str_builtin, Gen.sigil, Gen.call, Gen.pipe,
          Gen.macro_call, Gen.block_form],
    BOOL: [Gen.bool_compare, Gen.bool_logic, Gen.call, Gen.block_form],
    LIST: [Gen.list_build, Gen.list_build, Gen.comprehension, Gen.call, Gen.macro_call, Gen.block_form],
    MAP: [Gen.map_build, Gen.call, Gen.block_form],
    TUPLE: [Gen.tuple_build, Gen.call, Gen.block_form],
    ATOM: [Gen.atom_build, Gen.call, Gen.macro_call, Gen.block_form],
    FUN: [Gen.fn_expr],
}

MACRO_LIBRARY = [
    Macro("twice", [INT], INT, """\
defmacro twice(x) do
  quote do
    unquote(x) * 2
  end
end"""),
    Macro("clamp", [INT, INT, INT], INT, """\
defmacro clamp(x, lo, hi) do
  quote do
    v = unquote(x)
    cond do
      v < unquote(lo) -> unquote(lo)
      v > unquote(hi) -> unquote(hi)
      true -> v
    end
  end
end"""),
    Macro("square_lit", [INT], INT, """\
defmacro square_lit(n) do
  n * n
end""", literal_args=True),
    Macro("tagged", [INT], STR, """\
defmacro tagged(x) do
  label = "<" <> "tag" <> ">"
  quote do: unquote(label) <> to_string(unquote(x))
end"""),
    Macro("choose", [BOOL, INT, INT], INT, """\
defmacro choose(flag, a, b) do
  if flag do
    a
  else
    b
  end
end""", literal_args=True),
    Macro("with_zero", [LIST], LIST, """\
defmacro with_zero(xs) do
  quote do: [0, unquote_splicing([1, 2])] ++ unquote(xs)
end"""),
    Macro("quad", [INT], INT, """\
defmacro quad(x) do
  twice(twice(x))
end"""),
    Macro("quad_late", [INT], INT, """\
defmacro quad_late(x) do
  quote do: twice(twice(unquote(x)))
end"""),
    Macro("kind_of", [INT], ATOM, """\
defmacro kind_of(x) do
  case x do
    0 -> :zero
    {op, _, [_, _]} when op == :"+" -> quote do: :sum
    _ -> quote do: if(unquote(x) > 0, do: :positive, else: :other)
  end
end"""),
    Macro("bind_double", [INT], "stmt", """\
defmacro bind_double(x) do
  quote do
    tmp = unquote(x)
    var!(doubled) = tmp * 2
  end
end"""),
    Macro("defconst", [ATOM, INT], "def", """\
defmacro defconst(name, value) do
  quote do
    def unquote(name)(), do: unquote(value)
  end
end"""),
    Macro("trace", [ATOM, ANY, LIST, ANY], "hook", """\
defmacro trace(kind, head, attrs, body) do
  quote do
    def unquote(head), do: unquote(body)
  end
end"""),
    Macro("__using__", [STR], "def", """\
defmacro __using__(prefix) do
  quote do
    def greet(who), do: unquote(prefix) <> who
  end
end"""),
]

BROKEN_MACROS = [
    Macro("raises", [INT], INT, """\
defmacro raises(x) do
  raise("boom #{x}")
end"""),
    Macro("unbound", [INT], INT, """\
defmacro unbound(x) do
  y + x
end"""),
    Macro("forever", [INT], INT, """\
defmacro forever(x) do
  quote do: forever(unquote(x) + 1)
end"""),
    Macro("remote", [INT], INT, """\
defmacro remote(x) do
  IO.puts(x)
end"""),
    Macro("splices", [INT], LIST, """\
defmacro splices(x) do
  quote do: [unquote_splicing(x)]
end"""),
    Macro("warns", [INT], INT, """\
defmacro warns(x) do
  compile_warn("careful")
  x
end"""),
]


def camel_to_snake(seg):
    out = []
    for i, c in enumerate(seg):
        if c.isupper():
            if i:
                out.append("_")
            out.append(c.lower())
        else:
            out.append(c)
    return "".join(out)


def generate(seed, classes=()):
    return Gen(seed, classes).generate()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("seed", type=int)
    parser.add_argument("--with", dest="classes", action="append", default=[], choices=sorted(OPEN_CLASSES))
    parser.add_argument("--all", action="store_true", help="also generate every open class")
    parser.add_argument("--write", metavar="DIR", help="write the project into DIR instead of printing it")
    opts = parser.parse_args()
    classes = set(OPEN_CLASSES) if opts.all else set(opts.classes)
    project = generate(opts.seed, classes)
    if opts.write:
        project.write(opts.write)
    else:
        sys.stdout.write(project.render())
    return 0


if __name__ == "__main__":
    sys.exit(main())
