"""The "rich" shape of bench/build_project.py: modules that use what real
programs use, so that the build's cost is spread over every stage as it is in
a real project, and not only over function clauses.

Each module has a header (documentation, `use` of two shared macro modules,
`require`, `import` of a module of helpers, `alias` of two modules before
it or one after, module attributes, a struct and `@type`s), then `units` units
in turn from six kinds:

  structs     struct literals, updates and struct patterns, `@spec` with types
  maps        maps, map patterns and updates, keyword lists, a shared macro
  control     `cond`, `with ... else`, `try ... rescue`
  functions   pipes, anonymous functions of several clauses, captures, `for`
  strings     interpolation, `~w`/`~s`/`~r` sigils, heredocs, `@doc` heredocs
  remote      calls into modules before it or after it in the build, their
              structs, macros with do-blocks

and a private helper. Three modules are shared: `Gen.Macros` (a `__using__`
that defines functions and an attribute, and expression macros built with
`quote`/`unquote`), `Gen.Dsl` (a `__using__` that defines a function from an
attribute, and a macro that takes a do-block) and `Gen.Util`, helpers that
every module imports; it comes last in the build, so every module imports a
module built after it, as a project's modules import its library.
"""

KINDS = ("structs", "maps", "control", "functions", "strings", "remote")


MACROS = '''defmodule Gen.Macros do
  @moduledoc """
  Macros that every generated module shares.
  """

  defmacro __using__(index) do
    quote do
      @origin_index unquote(index)
      def origin(), do: @origin_index
      def describe_origin(x), do: "#{x} from module #{unquote(index)}"
    end
  end

  @doc "The value, kept between two bounds."
  defmacro clamp(value, low, high) do
    quote do
      v = unquote(value)
      cond do
        v < unquote(low) -> unquote(low)
        v > unquote(high) -> unquote(high)
        true -> v
      end
    end
  end

  defmacro unless_nil(value, fallback) do
    quote do
      case unquote(value) do
        nil -> unquote(fallback)
        other -> other
      end
    end
  end

  defmacro twice(x), do: quote(do: unquote(x) * 2)
end
'''

DSL = '''defmodule Gen.Dsl do
  @moduledoc "A small checking language: a check is a name and a function that runs it."

  defmacro __using__() do
    quote do
      @checked_by "Gen.Dsl"
      def checker(), do: @checked_by
    end
  end

  defmacro check(name, body) do
    {:do, code} = body
    quote do
      {unquote(name), fn -> unquote(code) end}
    end
  end
end
'''


def header(index, modules):
    # Modules that this one refers to without importing them, one of them later in the build for
    # every other module. Python imports each when this one loads: the references go down by
    # halving, and up only from an even module to the odd one next to it, so that no chain of
    # imports grows deeper than about twice the logarithm of the number of modules.
    prev = index // 2
    peer = index + 1 if index % 2 == 0 and index + 1 < modules else index // 3
    lines = [
        f"defmodule Gen.M{index} do",
        '  @moduledoc """',
        f"  Module {index} of the generated project: records, lookups and reports.",
        '  """',
        f"  use Gen.Macros, {index}",
        "  use Gen.Dsl",
        "  require Gen.Macros",
        "  require Gen.Dsl",
        "  import Gen.Util",
        f"  alias Gen.M{prev}, as: Prev",
        f"  alias Gen.M{peer}, as: Peer",
        "",
        f"  @limit {10 + index % 7}",
        "  @names ~w(alpha beta gamma)",
        '  @greeting "hello"',
        '  defstruct id: 0, name: "", tags: [], score: 0.0',
        "",
        "  @type item() :: map(atom(), term())",
        "  @type pair(a, b) :: tuple(a, b)",
        f"  @type record() :: Gen.M{index}()",
        "",
    ]
    return lines


def unit(index, u):
    kind = KINDS[u % len(KINDS)]
    me = f"Gen.M{index}"
    # The struct unit of this unit's group, which every module has.
    base = u - u % len(KINDS)
    if kind == "structs":
        return f'''  @doc "Builds record {u} and scores it."
  @example """
  pel> make{u}(2).id
  2
  """
  @spec make{u}(integer(), string()) :: record()
  def make{u}(n, name \\\\ "item") do
    rec = %{me}{{id: n, name: "#{{name}}-#{{n}}", tags: [:new, :u{u}]}}
    %{me}{{rec | score: n * 1.5 + {u}}}
  end

  @spec score{u}(record()) :: pair(atom(), term())
  def score{u}(%{me}{{score: s, tags: [first | _]}}) when s > {u}, do: {{first, s}}
  def score{u}(%{me}{{name: name, id: id}}), do: {{:low, {{name, id}}}}

  def rename{u}(rec, name) when is_binary(name) do
    %{me}{{rec | name: name, tags: [:renamed] ++ rec.tags}}
  end
'''
    if kind == "maps":
        return f'''  @doc "Looks a key up in a map, with options."
  @spec lookup{u}(item(), atom(), keyword()) :: integer()
  def lookup{u}(map, key, opts \\\\ [default: {u}, scale: 2]) do
    case map do
      %{{total: t}} when t > @limit -> Gen.Macros.clamp(t, 0, {u + 100})
      %{{total: t, extra: e}} -> t + e * scale_of(opts)
      _ -> Gen.Macros.unless_nil(map.get(key), {u})
    end
  end

  def tally{u}(pairs) do
    counts = for {{k, v}} <- pairs, into: %{{}}, do: {{k, v * {u + 1}}}
    %{{counts | total: map_size(counts), unit: :u{u}}}
  end

  def settings{u}(overrides) do
    defaults = [depth: {u}, mode: :fast, label: "unit {u}"]
    {{defaults ++ overrides, %{{depth: {u}, mode: :fast}}}}
  end
'''
    if kind == "control":
        return f'''  def classify{u}(x) do
    cond do
      is_integer(x) and x > {u * 10} -> :big
      is_integer(x) -> :small
      is_binary(x) -> {{:text, length(x)}}
      true -> :other
    end
  end

  def shape{u}(items, text) do
    cond do
      is_list(items) and is_binary(text) -> {{length(items), text}}
      is_list(items) -> {{length(items), to_string(text)}}
      true -> nil
    end
  end

  def checked{u}(input) do
    with {{:ok, n}} <- input,
         true <- n > {u},
         m = n * 2 do
      {{:ok, m}}
    else
      {{:error, reason}} -> {{:error, reason}}
      _ -> :rejected
    end
  end

  def safe_div{u}(a, b) do
    try do
      div(a, b) + {u}
    rescue
      e in [$builtins.ZeroDivisionError] -> {{:error, inspect(e)}}
    end
  end
'''
    if kind == "functions":
        return f'''  def pipeline{u}(items) do
    items
    |> map_all(fn x -> x * {u + 2} end)
    |> keep(&(&1 > {u}))
    |> fold(0, &(&1 + &2))
  end

  def grid{u}(n) do
    for x <- 1..n, y <- [x, x + {u}], rem(y, 2) == 0, do: {{x, y}}
  end

  def adder{u}(base) do
    step = fn
      0 -> base
      k when k < 0 -> base - k
      k -> base + k * {u}
    end
    map_all([0, -1, 2], step)
  end

  def sizes{u}(lists), do: map_all(lists, &length/1)
'''
    if kind == "strings":
        return f'''  def label{u}(rec, extra \\\\ "") do
    words = ~w(one two u{u})
    title = ~s(Record #{{rec.id}} of unit {u})
    "#{{title}}: #{{rec.name}} (#{{length(words)}} words, #{{@greeting}})#{{extra}}"
  end

  def parse{u}(text) do
    case ~r/(\\w+)-(\\d+)/.match(text) do
      nil -> {{:error, "no match in #{{inspect(text)}}"}}
      m -> {{:ok, m.group(1), m.group(2)}}
    end
  end

  @doc """
  Renders entry {u} as lines.

  One line per item, after a title.
  """
  def render{u}(items) do
    title = """
    Entry {u} of #{{length(items)}}
    """
    fold(items, title, fn item, acc -> acc <> "  - #{{item}}\\n" end)
  end
'''
    return f'''  def chain{u}(n) do
    found = Prev.make{base}(n)
    {{Prev.origin(), Prev.score{base}(found), origin()}}
  end

  def peer{u}(n) do
    rec = %Peer{{id: n, tags: [:peer]}}
    {{Peer.label{base + 4}(rec), Peer.lookup{base + 1}(%{{total: n}}, :total)}}
  end

  def mixed{u}(n) do
    rec = %Prev{{id: n, name: "prev"}}
    total = Gen.Macros.twice(rec.id) + pipeline{base + 3}([n, n + 1])
    {{rec.name, total, describe_origin(n)}}
  end

  def verify{u}() do
    Gen.Dsl.check("unit {u}") do
      checked{base + 2}({{:ok, {u + 10}}})
    end
  end
'''


UTIL = '''defmodule Gen.Util do
  @moduledoc "Helpers that every generated module imports."

  @spec map_all(list(a), fun()) :: list(term())
  def map_all(items, f), do: for(x <- items, do: f.(x))
  def keep(items, pred), do: for(x <- items, pred.(x), do: x)
  def fold([], acc, _f), do: acc
  def fold([h | t], acc, f), do: fold(t, f.(h, acc), f)
end
'''


FOOTER = '''  defp scale_of([{:scale, s} | _]), do: s
  defp scale_of([_ | rest]), do: scale_of(rest)
  defp scale_of([]), do: 1
end
'''


def module_source(index, units, modules):
    """Module `index` of `modules`, of `units` units; a module's units run in whole groups of every kind."""
    units = max(units, len(KINDS)) // len(KINDS) * len(KINDS)
    lines = header(index, modules)
    return "\n".join(lines) + "\n" + "\n".join(unit(index, u) for u in range(units)) + "\n" + FOOTER


def shared_sources():
    """The modules that every generated module uses, as (file name, text)."""
    return [("macros.pel", MACROS), ("dsl.pel", DSL), ("util.pel", UTIL)]


def smoke_script(modules):
    """Run when the built project is imported: a few calls of each kind in every module."""
    return f'''import importlib
for i in range({modules}):
    m = importlib.import_module(f"gen.m{{i}}")
    rec = m.make0(5)
    assert m.score0(rec) == ("new", 7.5), m.score0(rec)
    assert m.lookup1({{"total": 50}}, "x") == 50
    assert m.lookup1({{"y": 3}}, "y") == 3
    assert m.checked2(("ok", 7)) == ("ok", 14)
    assert m.safe_div2(1, 0)[0] == "error"
    assert m.pipeline3([1, 2, 3]) == 30
    assert m.parse4("ab-12") == ("ok", "ab", "12")
    assert m.render4(["x"]).endswith("  - x\\n")
    assert m.chain5(2)[0] == i // 2
    assert m.shape2([1], "a") == (1, "a") and m.peer5(3)[1] == 3
    assert m.verify5()[1]() == ("ok", 30) and m.checker() == "Gen.Dsl"
print("imported", {modules}, "modules")
'''
