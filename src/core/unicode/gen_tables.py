#!/usr/bin/env python3
"""Writes tables.cpp from the Unicode Character Database.

Usage: gen_tables.py [UCD_DIR]   (default /usr/share/unicode, Debian's unicode-data)
"""
import os
import sys

UCD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tables.cpp")



def read_unicode_data():
    cats = {}
    simple_upper, simple_lower = {}, {}
    combining, decompositions = {}, {}
    first = None
    with open(os.path.join(UCD, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            name, cat = fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            if name.endswith(", Last>"):
                for c in range(first, cp + 1):
                    cats[c] = cat
                continue
            cats[cp] = cat
            if fields[3] != "0":
                combining[cp] = int(fields[3])
            if fields[5]:
                # "<compat> 0020 0301": the tag marks a compatibility mapping.
                parts = fields[5].split()
                compat = parts[0].startswith("<")
                decompositions[cp] = (compat, [int(x, 16) for x in (parts[1:] if compat else parts)])
            if fields[12]:
                simple_upper[cp] = [int(fields[12], 16)]
            if fields[13]:
                simple_lower[cp] = [int(fields[13], 16)]
    return cats, simple_upper, simple_lower, combining, decompositions


def read_special_casing(upper, lower):
    with open(os.path.join(UCD, "SpecialCasing.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            if len(fields) > 4 and fields[4]:
                continue  # conditional mappings (Final_Sigma, locales) are not applied
            cp = int(fields[0], 16)
            lower[cp] = [int(x, 16) for x in fields[1].split()]
            upper[cp] = [int(x, 16) for x in fields[3].split()]


def read_property(filename, wanted):
    result = {w: set() for w in wanted}
    with open(os.path.join(UCD, filename), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            rng, prop = [x.strip() for x in line.split(";")[:2]]
            if prop not in result:
                continue
            lo, _, hi = rng.partition("..")
            lo = int(lo, 16)
            hi = int(hi, 16) if hi else lo
            result[prop].update(range(lo, hi + 1))
    return result


def ranges(codepoints):
    out = []
    for cp in sorted(codepoints):
        if out and out[-1][1] == cp - 1:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def emit_ranges(lines, name, codepoints):
    rs = ranges(codepoints)
    lines.append(f"const Range {name}[] = {{")
    for lo, hi in rs:
        lines.append(f"    {{0x{lo:X}, 0x{hi:X}}},")
    lines.append("};")
    lines.append(f"const std::size_t {name}_size = {len(rs)};")
    lines.append("")


def emit_case(lines, name, mapping):
    lines.append(f"const CaseMapping {name}[] = {{")
    for cp in sorted(mapping):
        m = mapping[cp]
        if m == [cp]:
            continue
        to = ", ".join(f"0x{x:X}" for x in m + [0] * (3 - len(m)))
        lines.append(f"    {{0x{cp:X}, {{{to}}}}},")
    lines.append("};")
    lines.append(f"const std::size_t {name}_size = sizeof({name}) / sizeof({name}[0]);")
    lines.append("")


def full_decomposition(cp, decompositions, canonical):
    if cp not in decompositions or (canonical and decompositions[cp][0]):
        return [cp]
    out = []
    for part in decompositions[cp][1]:
        out.extend(full_decomposition(part, decompositions, canonical))
    return out


def emit_combining_classes(lines, combining):
    lines.append("const CombiningClassRange combining_classes[] = {")
    runs = []
    for cp in sorted(combining):
        if runs and runs[-1][1] == cp - 1 and runs[-1][2] == combining[cp]:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp, combining[cp]])
    for lo, hi, ccc in runs:
        lines.append(f"    {{0x{lo:X}, 0x{hi:X}, {ccc}}},")
    lines.append("};")
    lines.append(f"const std::size_t combining_classes_size = {len(runs)};")
    lines.append("")


# Each code point's full compatibility (or, with `canonical`, canonical) decomposition,
# applied recursively here so that decomposing needs one look-up; the code points of all
# of them share one array.
def emit_decompositions(lines, decompositions, canonical):
    prefix = "canonical_" if canonical else ""
    data = []
    entries = []
    for cp in sorted(decompositions):
        if canonical and decompositions[cp][0]:
            continue
        parts = full_decomposition(cp, decompositions, canonical)
        entries.append((cp, len(data), len(parts)))
        data.extend(parts)
    lines.append(f"const char32_t {prefix}decomposition_data[] = {{")
    for i in range(0, len(data), 8):
        lines.append("    " + " ".join(f"0x{x:X}," for x in data[i:i + 8]))
    lines.append("};")
    lines.append(f"const Decomposition {prefix}decompositions[] = {{")
    for cp, start, length in entries:
        lines.append(f"    {{0x{cp:X}, {start}, {length}}},")
    lines.append("};")
    lines.append(f"const std::size_t {prefix}decompositions_size = {len(entries)};")
    lines.append("")


# Primary composites: canonical two-code-point decompositions whose composite is not excluded.
def emit_compositions(lines, decompositions, excluded):
    pairs = []
    for cp, (compat, parts) in decompositions.items():
        if compat or len(parts) != 2 or cp in excluded:
            continue
        pairs.append((parts[0], parts[1], cp))
    pairs.sort()
    lines.append("const Composition compositions[] = {")
    for first, second, composite in pairs:
        lines.append(f"    {{0x{first:X}, 0x{second:X}, 0x{composite:X}}},")
    lines.append("};")
    lines.append(f"const std::size_t compositions_size = {len(pairs)};")
    lines.append("")


def main():
    cats, upper, lower, combining, decompositions = read_unicode_data()
    read_special_casing(upper, lower)
    derived = read_property("DerivedCoreProperties.txt",
                            ["Alphabetic", "Uppercase", "Lowercase", "Grapheme_Extend",
                             "XID_Start", "XID_Continue"])
    proplist = read_property("PropList.txt", ["White_Space"])
    normalization = read_property("DerivedNormalizationProps.txt", ["Full_Composition_Exclusion"])

    cat_ranges = []
    for cp in range(0x110000):
        cat = cats.get(cp, "Cn")
        if cat_ranges and cat_ranges[-1][2] == cat and cat_ranges[-1][1] == cp - 1:
            cat_ranges[-1][1] = cp
        else:
            cat_ranges.append([cp, cp, cat])

    lines = [
        "// Generated by gen_tables.py from the Unicode Character Database; do not edit.",
        '#include "unicode/tables.h"',
        "",
        "namespace pel::unicode::tables {",
        "",
        "const CategoryRange categories[] = {",
    ]
    for lo, hi, cat in cat_ranges:
        lines.append(f"    {{0x{lo:X}, 0x{hi:X}, Gc::{cat}}},")
    lines.append("};")
    lines.append(f"const std::size_t categories_size = {len(cat_ranges)};")
    lines.append("")
    emit_ranges(lines, "alphabetic", derived["Alphabetic"])
    emit_ranges(lines, "uppercase", derived["Uppercase"])
    emit_ranges(lines, "lowercase", derived["Lowercase"])
    emit_ranges(lines, "grapheme_extend", derived["Grapheme_Extend"])
    emit_ranges(lines, "xid_start", derived["XID_Start"])
    emit_ranges(lines, "xid_continue", derived["XID_Continue"])
    emit_ranges(lines, "white_space", proplist["White_Space"])
    emit_case(lines, "to_upper", upper)
    emit_case(lines, "to_lower", lower)
    emit_combining_classes(lines, combining)
    emit_decompositions(lines, decompositions, canonical=False)
    emit_decompositions(lines, decompositions, canonical=True)
    emit_compositions(lines, decompositions, normalization["Full_Composition_Exclusion"])
    lines.append("}  // namespace pel::unicode::tables")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


main()
