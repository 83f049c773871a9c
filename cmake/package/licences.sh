# Licence names and texts, for copyright.sh and notices.sh (sourced).

# dep5_name <SPDX name>: the name debian/copyright gives the licence.
dep5_name() {
  case $1 in
  MIT) echo Expat ;;
  BSD-3-Clause) echo BSD-3-clause ;;
  BSD-2-Clause) echo BSD-2-clause ;;
  *) echo "$1" ;;
  esac
}

# common_licence <DEP-5 name>: the file of /usr/share/common-licenses that
# holds the licence's text, if there is one.
common_licence() {
  [[ -f /usr/share/common-licenses/$1 ]] && echo "/usr/share/common-licenses/$1"
}

# library_copyright_files: the Debian copyright files of the header-only
# libraries.
library_copyright_files() {
  awk '!/^#/ && NF { print "/usr/share/doc/" $1 "/copyright" }' "$(dirname "${BASH_SOURCE[0]}")/header_libraries.txt"
}

# dep5_licence_paragraph <DEP-5 name>: the stand-alone "License:" paragraph:
# a pointer to /usr/share/common-licenses where Debian keeps the text there,
# else the text from the first of the libraries' copyright files that has it.
dep5_licence_paragraph() {
  local name=$1 file common
  if common=$(common_licence "$name"); then
    printf 'License: %s\n On Debian systems, the full text of this licence is in\n %s.\n' "$name" "$common"
    return
  fi
  for file in $(library_copyright_files); do
    if awk -v head="License: $name" 'BEGIN { RS = "" } index($0, head "\n") == 1 { print; found = 1; exit }
                                     END { exit !found }' "$file" | sed -e 's/ *$//'; then
      return
    fi
  done
  echo "licences: no copyright file of the header-only libraries holds the text of the licence $name" >&2
  exit 1
}

# licence_text <DEP-5 name>: the licence's full text, as plain text.
licence_text() {
  local common
  if common=$(common_licence "$1"); then
    cat "$common"
    return
  fi
  dep5_licence_paragraph "$1" | sed -e '1d' -e 's/^ //' -e 's/^\.$//'
}
