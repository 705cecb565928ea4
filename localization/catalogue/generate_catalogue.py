#!/usr/bin/env python3
"""Generates the Localized catalogue from strings.tsv.

Writes:
  <out>/include/nvk/Localized.h   declarations of every accessor
  <out>/src/Localized.cpp         definitions of the plain, format and count
                                  accessors, and the catalogue's row table
  <out>/en.json                   the English table: every key of the
                                  catalogue mapped to its English default

Rows of form "custom" are declared here and defined by hand in
src/LocalizedCustom.cpp.
"""

import argparse
import collections
import json
import os
import re
import sys

KEYWORDS = {"new", "delete", "continue", "default", "private", "public", "class", "operator", "register"}

PARAM_TYPES = {
    "text": "const std::string&",
    "text?": "const std::optional<std::string>&",
    "int": "std::int64_t",
    "bool": "bool",
    "error?": "const ErrorPtr&",
    "locale": "const Locale&",
}

MODES = {
    "device": "LocaleMode::deviceLanguage",
    "current": "LocaleMode::currentLocale",
    "given": "LocaleMode::givenLocale",
    "none": "LocaleMode::none",
}

Row = collections.namedtuple("Row", "group member params mode form key default extra line")


def unescape(text):
    return text.replace("\\n", "\n")


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 8:
                sys.exit(f"{path}:{number}: expected 8 columns, found {len(cells)}")
            group, member, params, mode, form, key, default, extra = cells
            if mode not in MODES:
                sys.exit(f"{path}:{number}: unknown locale mode {mode!r}")
            if form not in ("plain", "format", "count", "custom"):
                sys.exit(f"{path}:{number}: unknown form {form!r}")
            parsed = []
            for param in filter(None, params.split(",")):
                name, _, kind = param.partition(":")
                if kind not in PARAM_TYPES:
                    sys.exit(f"{path}:{number}: unknown parameter type {kind!r}")
                parsed.append((name, kind))
            rows.append(Row(group, member, parsed, mode, form, unescape(key), unescape(default),
                            unescape(extra), number))
    return rows


def cpp_string(text):
    out = ['"']
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def cpp_name(member):
    return member + "_" if member in KEYWORDS else member


def signature(row):
    return ", ".join(f"{PARAM_TYPES[kind]} {name}" for name, kind in row.params)


def extra_entries(row):
    """The extra column: "key" or "key=default" entries separated by "|"."""
    entries = []
    for item in filter(None, row.extra.split("|")):
        key, sep, default = item.partition("=")
        entries.append((key, default if sep else key))
    return entries


def format_pieces(key):
    """Splits a format key into ("literal", text) and ("arg", conversion) pieces."""
    pieces = []
    position = 0
    for match in re.finditer(r"%@|%lld", key):
        if match.start() > position:
            pieces.append(("literal", key[position:match.start()]))
        pieces.append(("arg", match.group(0)))
        position = match.end()
    if position < len(key):
        pieces.append(("literal", key[position:]))
    for kind, text in pieces:
        if kind == "literal" and "%" in text:
            raise ValueError(f"unexpected percent sign in {key!r}")
    return pieces


def resolve_plain(key, default, mode, locale_arg="locale"):
    default = default or key
    if mode == "device":
        return f"detail::localizedInDeviceLanguage({cpp_string(key)}, {cpp_string(default)})"
    if mode == "current":
        return f"detail::localizedInCurrentLocale({cpp_string(key)}, {cpp_string(default)})"
    if mode == "given":
        return f"detail::localizedInLocale({cpp_string(key)}, {cpp_string(default)}, {locale_arg})"
    raise ValueError(mode)


def format_body(row):
    values = [(name, kind) for name, kind in row.params if kind != "locale"]
    pieces = format_pieces(row.key)
    conversions = [text for kind, text in pieces if kind == "arg"]
    if len(conversions) != len(values):
        raise ValueError(f"line {row.line}: {len(conversions)} conversions for {len(values)} arguments")
    literal_size = sum(len(text.encode("utf-8")) for kind, text in pieces if kind == "literal")
    lines = [f"    CustomLocalizedStringKey::StringInterpolation builder({literal_size + 4 * len(conversions)}, {len(conversions)});"]
    index = 0
    for kind, text in pieces:
        if kind == "literal":
            lines.append(f"    builder.appendLiteral({cpp_string(text)});")
            continue
        name, value_kind = values[index]
        index += 1
        if text == "%@":
            if value_kind != "text":
                raise ValueError(f"line {row.line}: %@ for a {value_kind} argument")
            lines.append(f"    builder.appendString({name});")
        else:
            if value_kind != "int":
                raise ValueError(f"line {row.line}: %lld for a {value_kind} argument")
            lines.append(f"    builder.appendInt({name});")
    key = "CustomLocalizedStringKey(std::move(builder))"
    if row.mode == "device":
        lines.append(f"    return {key}.localizedString();")
    elif row.mode == "given":
        lines.append(f"    return {key}.localizedStringForLocale(std::nullopt, locale);")
    elif row.mode == "current":
        lines.append(f"    return {key}.localizedStringForLocale(std::nullopt, Locale::current());")
    else:
        raise ValueError(f"line {row.line}: format rows need a lookup")
    return lines


def count_body(row):
    variants = dict(item.split("=", 1) for item in row.extra.split("|"))
    lines = []
    lines.append(f"    if (count == 1) return {resolve_plain(variants['one'], '', row.mode)};")
    if "zero" in variants:
        lines.append(f"    if (count == 0) return {resolve_plain(variants['zero'], '', row.mode)};")
    lines.extend(format_body(row))
    return lines


def group_order(rows):
    order = []
    for row in rows:
        if row.group not in order:
            order.append(row.group)
    # The top-level accessors come last, after the groups.
    if "" in order:
        order.remove("")
        order.append("")
    return order


def write_header(rows, path):
    out = []
    out.append("#pragma once")
    out.append("// Generated from localization/catalogue/strings.tsv by generate_catalogue.py.")
    out.append("// Do not edit: change the table instead.")
    out.append("//")
    out.append("// The catalogue of user-visible texts: every accessor returns its text in")
    out.append("// the user's language through SmallStrings and falls back to the English")
    out.append("// text it carries. Accessors keep no state and may be called from any")
    out.append("// thread; the first device-language call may wait for the table to load.")
    out.append("")
    out.append('#include "nvk/CustomLocalizedStringKey.h"')
    out.append('#include "nvk/Error.h"')
    out.append('#include "nvk/Locale.h"')
    out.append('#include "nvk/LocalizedCatalogue.h"')
    out.append("")
    out.append("#include <cstdint>")
    out.append("#include <optional>")
    out.append("#include <string>")
    out.append("")
    out.append("namespace nvk::Localized {")
    for group in group_order(rows):
        members = [row for row in rows if row.group == group]
        out.append("")
        if group:
            out.append(f"namespace {group} {{")
        for row in members:
            result = "CustomLocalizedStringKey" if row.member in ("improveModelExplanation", "noResultsFor") else "std::string"
            out.append(f"{result} {cpp_name(row.member)}({signature(row)});")
        if group:
            out.append(f"}}  // namespace {group}")
    out.append("")
    out.append("}  // namespace nvk::Localized")
    write(path, "\n".join(out) + "\n")


def write_source(rows, path):
    out = []
    out.append("// Generated from localization/catalogue/strings.tsv by generate_catalogue.py.")
    out.append('#include "nvk/Localized.h"')
    out.append("")
    out.append('#include "LocalizedResolution.h"')
    out.append("")
    out.append("#include <array>")
    out.append("#include <utility>")
    out.append("")
    out.append("namespace nvk::Localized {")
    for group in group_order(rows):
        generated = [row for row in rows if row.group == group and row.form != "custom"]
        if not generated:
            continue
        out.append("")
        if group:
            out.append(f"namespace {group} {{")
        for row in generated:
            out.append("")
            out.append(f"std::string {cpp_name(row.member)}({signature(row)}) {{")
            if row.form == "plain":
                out.append(f"    return {resolve_plain(row.key, row.default, row.mode)};")
            elif row.form == "format":
                out.extend(format_body(row))
            else:
                out.extend(count_body(row))
            out.append("}")
        if group:
            out.append(f"}}  // namespace {group}")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append(f"constexpr std::array<CatalogueRow, {len(rows)}> kRows{{{{")
    for row in rows:
        params = ", ".join(name for name, _ in row.params)
        name = f"{row.member}({params})" if params else row.member
        out.append(f"    {{{cpp_string(row.group)}, {cpp_string(name)}, {cpp_string(row.key)}, "
                   f"{cpp_string(row.default or row.key)}, {MODES[row.mode]}}},")
    out.append("}};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("std::span<const CatalogueRow> catalogueRows() { return kRows; }")
    out.append("")
    out.append("}  // namespace nvk::Localized")
    write(path, "\n".join(out) + "\n")


def english_table(rows):
    table = collections.OrderedDict()

    def add(key, default, line):
        if not key:
            return
        if key in table and table[key] != default:
            sys.exit(f"line {line}: key {key!r} has two English defaults")
        table[key] = default

    for row in rows:
        add(row.key, row.default or row.key, row.line)
        if row.form == "count":
            for _, text in (item.split("=", 1) for item in row.extra.split("|")):
                add(text, text, row.line)
        elif row.form == "custom":
            for key, default in extra_entries(row):
                add(key, default, row.line)
    return table


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Leave an unchanged file alone so that nothing recompiles.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    # A bad argument is one line naming it, not the whole usage first.
    parser.error = lambda message: (print('%s: %s (--help for usage)' % (parser.prog, message), file=sys.stderr), sys.exit(2))
    parser.add_argument("table")
    parser.add_argument("out")
    args = parser.parse_args()
    rows = read_rows(args.table)
    try:
        write_header(rows, os.path.join(args.out, "include", "nvk", "Localized.h"))
        write_source(rows, os.path.join(args.out, "src", "Localized.cpp"))
    except ValueError as error:
        sys.exit(f"{args.table}: {error}")
    table = english_table(rows)
    write(os.path.join(args.out, "en.json"), json.dumps(table, ensure_ascii=False, indent=1) + "\n")


if __name__ == "__main__":
    main()
