#!/usr/bin/env bash
# Runs PROGRAM with its arguments and prints what it prints, with the usage lines of its --help
# in the form help2man reads a SYNOPSIS from: "Usage: PROG ..." and "  or:  PROG ..." for each
# further form, a form's wrapped continuation joined to its line. Everything else is unchanged,
# so the manual page says exactly what --help says.
#
#   gnu-usage.sh PROGRAM ARGUMENT...
set -euo pipefail
program=$1
shift
"$program" "$@" | awk '
    function flush() { if (pending != "") print pending; pending = "" }
    usage && /^ +[^ ]/ {
        line = $0
        sub(/^ +/, "", line)
        if (index(line, prog " ") == 1 || line == prog) { flush(); pending = "  or:  " line }
        else pending = pending " " line
        next
    }
    { usage = 0 }
    /^[Uu]sage: +[^ ]/ {
        flush()
        line = $0
        sub(/^[Uu]sage: +/, "", line)
        prog = line
        sub(/ .*/, "", prog)
        pending = "Usage: " line
        usage = 1
        next
    }
    { flush(); print }
    END { flush() }'
