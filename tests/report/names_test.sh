#!/usr/bin/env bash
# korvanex-report with the names its users have: a temporary folder, save
# folders, inputs and exports whose names hold letters outside ASCII (Jörg,
# José, a Chinese name) or a space, as a user's profile folder does. Every
# command must succeed and leave nothing behind.
#
#   names_test.sh COMPANION BENCHMARK SMBIOS_TABLE WORK [WINE]
#
# With WINE, the programs are Windows executables run under Wine, in a Wine
# prefix of the test's own (so that its temporary folder can be set: Wine
# takes TEMP from the registry, not from the environment), and every path is
# given in its Windows form.
set -uo pipefail

companion=$1 benchmark=$2 table=$3 work=$4 wine=${5:-}
names=("Jörg" "José" "張偉" "Ann Lee")
failures=0

rm -rf "$work"
mkdir -p "$work"
export LC_ALL=C.UTF-8  # Wine reads the arguments and file names as UTF-8

fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

# The name a program is given for the Unix path $1.
native() {
    if [[ -n $wine ]]; then
        local p=${1//\//\\}
        printf 'Z:%s' "$p"
    else
        printf '%s' "$1"
    fi
}

stop_wine() { :; }
if [[ -n $wine ]]; then
    export WINEPREFIX=$work/prefix TMPDIR=$work/winetmp WINEDEBUG=-all
    export WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
    export XDG_CONFIG_HOME=$WINEPREFIX/xdg/config XDG_DATA_HOME=$WINEPREFIX/xdg/data XDG_CACHE_HOME=$WINEPREFIX/xdg/cache
    mkdir -p "$TMPDIR"
    wineserver=${WINESERVER:-wineserver}
    stop_wine() {
        "$wineserver" -k >/dev/null 2>&1
        "$wineserver" -w >/dev/null 2>&1
    }
    trap stop_wine EXIT
fi

# Runs the companion with the temporary folder $1; its output in $work/last.
companion_in() {
    local temporary=$1
    shift
    if [[ -n $wine ]]; then
        "$wine" reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "$(native "$temporary")" /f >/dev/null 2>&1 &&
            "$wine" reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "$(native "$temporary")" /f >/dev/null 2>&1 ||
            fail "cannot set TEMP in the Wine prefix"
        "$wine" "$companion" "$@" >"$work/last" 2>&1
    else
        TMPDIR=$temporary "$companion" "$@" >"$work/last" 2>&1
    fi
}

expect_status() {
    local expected=$1 got=$2 what=$3
    if [[ $got != "$expected" ]]; then
        fail "$what: status $got, expected $expected:"
        sed 's/^/    /' "$work/last"
    fi
}

for name in "${names[@]}"; do
    home=$work/$name
    temporary=$home/Temp
    mkdir -p "$temporary" "$home/fleet-$name"
    cp "$table" "$home/table-$name.bin"

    # Runs through the temporary folder, with every export.
    companion_in "$temporary" run -n 1 --quiet --korvanex "$(native "$benchmark")" \
        --export-json "$(native "$home/record-$name.json")" --export-csv "$(native "$home/runs-$name.csv")" \
        --export-markdown "$(native "$home/summary-$name.md")" -- --size-mb 1
    expect_status 0 $? "$name: run with exports"
    for file in "record-$name.json" "runs-$name.csv" "summary-$name.md"; do
        [[ -s $home/$file ]] || fail "$name: run wrote no $file"
    done
    [[ -z $(ls -A "$temporary") ]] || fail "$name: run left $(ls -A "$temporary") in its temporary folder"

    # Runs kept in a save folder, read back by compare and fleet.
    companion_in "$temporary" run -n 1 --quiet --korvanex "$(native "$benchmark")" \
        --save "$(native "$home/runs $name")" -- --size-mb 1
    expect_status 0 $? "$name: run --save"
    [[ -s "$home/runs $name/run-1.txt" ]] || fail "$name: --save wrote no run-1.txt"

    companion_in "$temporary" compare "$(native "$home/runs $name")" "$(native "$home/record-$name.json")"
    expect_status 0 $? "$name: compare"

    cp "$home/record-$name.json" "$home/fleet-$name/$name.json"
    companion_in "$temporary" fleet "$(native "$home/fleet-$name")"
    expect_status 0 $? "$name: fleet"
    grep -q "^fleet: 1 hosts: 1 ok," "$work/last" || fail "$name: fleet does not find its one host ok: $(cat "$work/last")"

    companion_in "$temporary" explain --smbios "$(native "$home/table-$name.bin")"
    expect_status 0 $? "$name: explain --smbios"

    [[ -z $(ls -A "$temporary") ]] || fail "$name: the commands left $(ls -A "$temporary") in the temporary folder"
done

stray=$(find "$work" -path "$work/prefix" -prune -o -name '*.tmp-*' -print -o -name '.korvanex-report-check-*' -print)
[[ -z $stray ]] || fail "temporary files left behind: $stray"

stop_wine
if ((failures > 0)); then
    printf '%d failures\n' "$failures"
    exit 1
fi
rm -rf "$work"
printf 'every command succeeded with every name\n'
