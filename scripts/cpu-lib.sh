# Shell helpers that read what a running process costs from /proc; sourced by
# measure-cpu.sh, soak.sh and compare-fldigi.sh.

ticks_per_second=$(getconf CLK_TCK)

cpu_ticks() { # user + system time of process $1, all its threads [clock ticks]
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Share of one core [%] of $1 clock ticks spent over $2 seconds.
cpu_percent() {
    awk -v t="$1" -v hz="$ticks_per_second" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

# One line per thread of process $1: id, CPU ticks (user + system), voluntary
# context switches, name. The name sits in parentheses and may hold spaces, so
# the fields are counted from the closing parenthesis.
thread_snapshot() {
    local task id stat name fields switches
    for task in /proc/"$1"/task/*; do
        id=${task##*/}
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        name=${stat#*(}
        name=${name%)*}
        fields=(${stat##*)})
        switches=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status" 2>/dev/null) ||
            continue
        echo "$id ${fields[11]} ${fields[12]} $switches ${name// /_}"
    done
}

# Per thread of the snapshots ($1 before, $2 after): its share of one core and
# its voluntary switches a second over $3 seconds; then the sum. A thread that
# started in between counts with all it did (marked "new"); one that ended in
# between is named, its share lost (SDL's audio threads end and start again
# when the program opens its sound devices afresh).
report_threads() {
    awk -v hz="$ticks_per_second" -v s="$3" '
        FNR == NR { cpu[$1] = $2 + $3; sw[$1] = $4; name[$1] = $5; next }
        {
            isNew = !($1 in cpu)
            c = 100 * ($2 + $3 - cpu[$1]) / hz / s
            w = ($4 - sw[$1]) / s
            printf "         thread %-16s %6.2f %% CPU %8.1f wake-ups/s%s\n", $5, c, w,
                isNew ? " (new)" : ""
            totalCpu += c
            totalWakes += w
            seen[$1] = 1
        }
        END {
            for (id in cpu) {
                if (!(id in seen)) {
                    printf "         thread %-16s ended during the window\n", name[id]
                }
            }
            printf "         all threads             %6.2f %% CPU %8.1f wake-ups/s\n", totalCpu, totalWakes
        }
    ' "$1" "$2"
}
