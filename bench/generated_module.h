// The module shape that bench/build_project.py writes, for the per-phase
// benchmarks: each function has three clauses, a default, a guard, a
// pattern list and a `case`, nine lines in all.
#pragma once

#include <string>

namespace pel::bench {

inline std::string generated_module(int index, int functions) {
    std::string i = std::to_string(index);
    std::string out = "defmodule Gen.M" + i + " do\n";
    if (index > 0) out += "  import Gen.M" + std::to_string(index - 1) + "\n";
    for (int n = 0; n < functions; ++n) {
        std::string f = "f" + std::to_string(n);
        out += "  def " + f + "([], acc \\\\ 0), do: acc\n";
        out += "  def " + f + "([{:add, n} | rest], acc) when n > " + std::to_string(n) + ", do: " + f +
               "(rest, acc + n * " + i + ")\n";
        out += "  def " + f + "([_ | rest], acc) do\n";
        out += "    case acc do\n";
        out += "      0 -> " + f + "(rest, 1)\n";
        out += "      n -> " + f + "(rest, n + div(n, 2))\n";
        out += "    end\n";
        out += "  end\n\n";
    }
    out += "end\n";
    return out;
}

}  // namespace pel::bench
