#!/usr/bin/env python3
"""Writes decryptdll.1, the tool's manual page, from the tool's own --help.

Run it again when a command or option changes (test_tools checks that every
command of the tool and each of its options is in the page):

    tools/decryptdll/make_man_page.py build/tools/decryptdll/decryptdll \
        tools/decryptdll/decryptdll.1
"""

import re
import subprocess
import sys

# A help line that starts an entry ("  --ksn   key serial number") and one
# that continues the entry above it (the description under a long name).
ENTRY = re.compile(r"^  (\S(?:.*?\S)?)(?: {2,}(.*))?$")
CONTINUATION = re.compile(r"^ {20,}(\S.*)$")


def run_help(tool, words):
    return subprocess.run([tool, *words, "--help"], check=True, capture_output=True,
                          text=True).stdout


def parse_help(text):
    """The summary, the sections (name: [(entry, description)]) and the
    footer lines of one CLI11 help text."""
    lines = text.splitlines()
    summary = lines[0]
    sections, footer, current = {}, [], None
    for line in lines[1:]:
        if line.startswith("Usage:") or not line.strip():
            continue
        if line in ("Positionals:", "Options:", "Subcommands:"):
            current = sections.setdefault(line[:-1], [])
            continue
        if not line.startswith(" "):
            current = None
        if current is None:
            footer.append(line)
            continue
        continued = CONTINUATION.match(line)
        if continued and current:
            name, description = current[-1]
            current[-1] = (name, (description + " " + continued.group(1)).strip())
            continue
        entry = ENTRY.match(line)
        if entry:
            current.append((entry.group(1), entry.group(2) or ""))
    return summary, sections, footer


def text(value):
    """Running text: roff's escape character, and no line that starts as a
    request."""
    value = value.replace("\\", "\\e")
    return "\\&" + value if value[:1] in (".", "'") else value


def code(value):
    """Literal words (options, commands): minus signs, not hyphens."""
    return text(value).replace("-", "\\-")


def option_name(entry):
    """"-j,--jobs UINT:UINT in [1 - 256]" as "\\fB\\-j\\fR, \\fB\\-\\-jobs\\fR \\fIUINT\\fR"."""
    names, _, kind = entry.partition(" ")
    shown = ", ".join("\\fB" + code(name) + "\\fR" for name in names.split(","))
    if kind:
        shown += " \\fI" + code(kind.split(":")[0]) + "\\fR"
    return shown


def entries(out, sections, skip_help=True):
    for section in ("Positionals", "Options"):
        for entry, description in sections.get(section, []):
            if skip_help and entry.startswith("-h,--help"):
                continue
            if section == "Positionals":
                out.append(".TP\n\\fI" + code(entry.split(" ")[0]) + "\\fR")
            else:
                out.append(".TP\n" + option_name(entry))
            out.append(text(description))


def footer_lines(out, footer):
    """The "Example:" block as literal text, a trailing note as a paragraph."""
    example = False
    for line in footer:
        if line == "Example:":
            out.append(".PP\nExample:\n.RS\n.nf")
            example = True
        elif example and line.startswith("  "):
            out.append(code(line[2:]))
        else:
            if example:
                out.append(".fi\n.RE")
                example = False
            out.append(".PP\n" + text(line))
    if example:
        out.append(".fi\n.RE")


def command(out, tool, words, summary):
    _, sections, footer = parse_help(run_help(tool, words))
    out.append('.SS "' + code(" ".join(words)) + '"')
    out.append(text(summary))
    entries(out, sections)
    footer_lines(out, footer)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_man_page.py DECRYPTDLL OUTPUT")
    tool, output = sys.argv[1], sys.argv[2]
    version = subprocess.run([tool, "--version"], check=True, capture_output=True,
                             text=True).stdout.split()[-1]
    description, sections, _ = parse_help(run_help(tool, []))
    description = description.removeprefix("decryptdll: ")

    out = [
        '.\\" Written by tools/decryptdll/make_man_page.py from decryptdll --help;',
        '.\\" run it again when a command or option changes.',
        '.TH DECRYPTDLL 1 "" "decryptdll ' + version + '" "User Commands"',
        ".SH NAME",
        "decryptdll \\- DUKPT keys, PIN blocks, MACs, key-load packets, white lists"
        " and firmware signatures from the command line",
        ".SH SYNOPSIS",
        ".B decryptdll",
        "[\\fB\\-\\-json\\fR] [\\fB\\-\\-verbose\\fR] \\fICOMMAND\\fR [\\fIACTION\\fR]"
        " [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]",
        ".br",
        ".B decryptdll",
        "\\fICOMMAND\\fR [\\fIACTION\\fR] \\fB\\-\\-help\\fR",
        ".SH DESCRIPTION",
        text(description),
        ".PP",
        "Run without a command, the tool prints this list of commands on standard"
        " error and exits with status 2.",
        ".SH OPTIONS",
        "These options go before or after the command.",
    ]
    entries(out, sections, skip_help=False)
    out += [
        ".SH MESSAGES",
        "The library's operator messages (its message boxes on Windows) go to standard"
        " error as \\fB[\\fR\\fIcaption\\fR\\fB]\\fR \\fItext\\fR.",
        "Its notices (the white\\-list echo, the firmware digest, \"OK!\") show when the"
        " command fails, or with \\fB\\-\\-verbose\\fR; its warnings always show.",
        ".SH COMMANDS",
    ]
    for name, summary in sections.get("Subcommands", []):
        _, family, _ = parse_help(run_help(tool, [name]))
        actions = family.get("Subcommands", [])
        # A family that takes options of its own is a command too ("key",
        # "key combine").
        own = family.get("Positionals", []) + [
            entry for entry in family.get("Options", []) if not entry[0].startswith("-h,")]
        if not actions or own:
            command(out, tool, [name], summary)
        for action, action_summary in actions:
            command(out, tool, [name, action], action_summary)
    out += [
        ".SH BATCH",
        "\\fBbatch\\fR answers each request line with one line, in order; an"
        " \\fB\"id\"\\fR member of a request (any JSON value) is copied into its answer,"
        " an error object included.",
        ".SH JSON",
        "With \\fB\\-\\-json\\fR each field has one type in every command:"
        " \\fBcounter\\fR and \\fBremaining\\fR are numbers, \\fBvalid\\fR and"
        " \\fBverified\\fR booleans, keys, KSNs, blocks, MACs and packets upper\\-case hex"
        " strings. An error object has \\fBerror\\fR (the message), \\fBstatus\\fR (the exit"
        " status, a number) and \\fBargument\\fR for a usage error, or \\fBfunction\\fR (the"
        " library function that refused) and \\fBresult\\fR (its result code) for a refusal.",
        ".SH EXIT STATUS",
        ".TP\n0\ndone",
        ".TP\n1\nthe library refused, or \\fBksn check\\fR found a KSN no device uses"
        " (in a batch: a line failed)",
        ".TP\n2\na usage error",
        ".TP\n3\nstandard output closed, or a write to it failed",
        ".SH SEE ALSO",
        "The README of DecryptDLL, section \"Command line\".",
    ]
    with open(output, "w", encoding="utf-8") as page:
        page.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
