#!/usr/bin/env bash
# The Windows zip: executables stripped (no debug sections, no symbols) and
# without a link timestamp, unsigned, importing only DLLs that come with
# Windows (the guide: they need nothing else installed); every file one the guide
# describes: the documents, notices and manuals as .txt and the PowerShell
# completions as .ps1, with Windows line ends, the deployments for Linux in
# deploy/ with Unix line ends; the user guide, manuals, notices and documents as
# text with CRLF line ends, each plain ASCII or UTF-8 with a byte-order mark,
# and so the PowerShell completions, in plain ASCII;
# and korvanex.exe
# runs --normal under Wine to status 0, as does korvanex-report.exe running it.
#   zip.sh <zip> <work folder> <x86_64-w64-mingw32-objdump>
source "$(dirname "$0")/common.sh"
zip=$1 work=$(realpath -m "$2") objdump=$3
command -v unzip >/dev/null || skip "unzip is not installed"

fresh_dir "$work"
unzip -q "$zip" -d "$work/unpacked"
dir=$work/unpacked/$(basename "$zip" .zip)
for exe in korvanex.exe korvanex-report.exe; do
  [[ -f $dir/$exe ]] || fail "no $exe in $zip"
done

for exe in "$dir"/*.exe; do
  sections=$("$objdump" -h "$exe")
  ! grep -q ' \.debug' <<<"$sections" || fail "$exe carries debug information:
$(grep ' \.debug' <<<"$sections")"
  ! "$objdump" -t "$exe" | grep -q '^\[' || fail "$exe carries a symbol table"
  stamp=$("$objdump" -p "$exe" | grep '^Time/Date') || fail "$exe has no file header"
  [[ $stamp == *"Jan  1 00:00:00 1970" ]] || fail "$exe carries a link timestamp: $stamp"
  echo "stripped: $(basename "$exe") ($(stat -c %s "$exe") bytes)"
  # Not signed, as the guide says (SmartScreen may warn): no certificate table.
  grep -qE '^Entry 4 0+ 0+ Security Directory' <<<"$("$objdump" -p "$exe")" ||
    fail "$(basename "$exe") carries a certificate table, though the guide says the programs are not signed"
  for dll in $("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case ${dll,,} in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ole32.dll | ws2_32.dll | bcrypt.dll) ;;
    *) fail "$(basename "$exe") imports $dll, which does not come with Windows" ;;
    esac
  done
done
# Every file is of a kind the guide names, with the line ends it says.
while IFS= read -r -d '' file; do
  name=${file#"$dir/"}
  case $name in
  *.exe) ;;
  *.txt | completions/*.ps1)
    ! grep -q -v $'\r$' "$file" || fail "$name has lines without CR LF" ;;
  deploy/*)
    ! grep -q $'\r' "$file" || fail "$name, for Linux, has CR LF line ends" ;;
  *) fail "$name is of no kind that the guide describes for the zip" ;;
  esac
done < <(find "$dir" -type f -print0)
grep -qF 'keep Unix line ends' "$dir/README.txt" || fail "the guide does not say that deploy/ keeps Unix line ends"
echo "every file of the zip: a program, a text with CR LF, or a deployment for Linux with LF"
for text in README.txt LICENSE.txt CHANGELOG.txt report-format.txt THIRD-PARTY-NOTICES.txt \
            korvanex-manual.txt korvanex-report-manual.txt; do
  [[ -s $dir/$text ]] || fail "no $text in $zip"
done
for script in completions/korvanex.ps1 completions/korvanex-report.ps1; do
  [[ -s $dir/$script ]] || fail "no $script in $zip"
  grep -q "Register-ArgumentCompleter -Native -CommandName '$(basename "$script" .ps1)'" "$dir/$script" ||
    fail "$script registers no completer for $(basename "$script" .ps1)"
  ! LC_ALL=C grep -q '[^[:print:][:space:]]' "$dir/$script" || fail "$script is not plain ASCII"
done
for text in "$dir"/*.txt "$dir"/completions/*.ps1; do
  bare=$(grep -c -v $'\r$' "$text" || true)
  [[ $bare -eq 0 ]] || fail "$(basename "$text") has $bare lines without CR LF"
  echo "CRLF: $(basename "$text")"
done
# Windows PowerShell 5.1 and `type` read a text without a byte-order mark in
# the ANSI code page: every text is plain ASCII, or UTF-8 that starts with
# the mark; the rendered manuals are plain ASCII.
while IFS= read -r -d '' text; do
  name=${text#"$dir/"}
  if [[ $(head -c 3 "$text" | od -An -tx1 | tr -d ' \n') == efbbbf ]]; then
    iconv -f UTF-8 -t UTF-8 "$text" >/dev/null 2>&1 || fail "$name starts with a byte-order mark but is not UTF-8"
    [[ $name != *-manual.txt ]] || fail "$name is not plain ASCII"
    echo "UTF-8 with a byte-order mark: $name"
  else
    offending=$(grep -n -m 3 $'[\x80-\xff]' "$text") || true
    [[ -z $offending ]] || fail "$name is neither plain ASCII nor starts with a UTF-8 byte-order mark:
$offending"
    echo "ASCII: $name"
  fi
done < <(find "$dir" -type f \( -name '*.txt' -o -name '*.md' \) -print0 | sort -z)
check_guide "$dir/README.txt" "$(basename "$zip")"
check_notices "$dir/THIRD-PARTY-NOTICES.txt" "MinGW-w64 runtime" winpthreads libstdc++ libgomp CLI11 nlohmann-json \
    "GCC RUNTIME LIBRARY EXCEPTION"
# The manuals as plain text: rendered, no overstrike or escape sequences.
for manual in korvanex-manual.txt korvanex-report-manual.txt; do
  grep -q '^SEE ALSO' "$dir/$manual" || fail "$manual is not a rendered manual"
  ! grep -q $'[\b\e]' "$dir/$manual" || fail "$manual carries terminal control characters"
done
grep -q 'korvanex-report(1)' "$dir/korvanex-manual.txt" || fail "korvanex(1) does not refer to korvanex-report(1)"
for file in deploy/slurm/korvanex-fleet.sbatch deploy/kubernetes/korvanex-fleet-job.yaml \
            deploy/kubernetes/korvanex-metrics-daemonset.yaml deploy/prometheus/korvanex-rules.yml; do
  [[ -s $dir/$file ]] || fail "no $file in $zip"
done

command -v wine >/dev/null || skip "wine is not installed"
# Wine's prefix and the folders it writes to, the temporary folder with
# wineserver's socket among them, stay inside the work folder, and go when
# the test ends: the prefix alone is some 700 MB.
export WINEPREFIX=$work/wineprefix HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
       XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache TMPDIR=$work/tmp \
       WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe='
mkdir -p "$HOME" "$TMPDIR"
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$HOME" "$TMPDIR"
}
trap stop_wine EXIT
status=0
out=$(cd "$dir" && timeout 300 wine korvanex.exe --normal 2>"$work/stderr.txt") || status=$?
out=${out//$'\r'/}
[[ $status -eq 0 ]] || fail "korvanex.exe --normal under Wine ended with $status:
$out
$(cat "$work/stderr.txt")"
[[ $(tail -n1 <<<"$out") == "RESULT: PASS" ]] || fail "korvanex.exe did not end with RESULT: PASS:
$out"
echo "korvanex.exe --normal under Wine: status 0"
status=0
out=$(cd "$dir" && timeout 300 wine korvanex-report.exe run -n 1 --quiet -- --normal 2>"$work/stderr.txt") ||
  status=$?
[[ $status -eq 0 ]] || fail "korvanex-report.exe run -n 1 under Wine ended with $status:
${out//$'\r'/}
$(cat "$work/stderr.txt")"
echo "korvanex-report.exe run -n 1 under Wine: status 0"
