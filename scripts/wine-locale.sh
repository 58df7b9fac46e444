# Sourced by the Windows runners (cmake/wine-run.sh, scripts/x32.sh).
# Wine encodes file names and text for Linux in the character set of its
# LC_CTYPE locale: in one that is not UTF-8 (a login with no LANG has the
# POSIX locale) a name such as "дистрибутив" cannot be written at all.
# wine_utf8_ctype CHECK makes the character locale a UTF-8 one where the
# caller's is not, or does not exist where Wine runs: the caller's language
# in UTF-8 where that locale exists, else C.UTF-8. It changes LC_ALL when
# that is set, else LC_CTYPE; the other locale settings stay the caller's.
# CHECK NAME tells whether the locale NAME exists, with UTF-8 characters,
# where Wine runs.
wine_utf8_ctype() {
  local check=$1 name language
  name=${LC_ALL:-${LC_CTYPE:-${LANG:-}}}
  if [ -n "$name" ] && "$check" "$name"; then return 0; fi
  language=${name%%[.@]*}
  case "$language" in
    "" | C | POSIX) name=C.UTF-8 ;;
    *) if "$check" "$language.UTF-8"; then name=$language.UTF-8; else name=C.UTF-8; fi ;;
  esac
  if [ -n "${LC_ALL:-}" ]; then export LC_ALL=$name; else export LC_CTYPE=$name; fi
}

# A CHECK for Wine on this machine's own C library.
machine_has_utf8_locale() {
  [ "$(LC_ALL=$1 locale charmap 2>/dev/null)" = UTF-8 ]
}

# Stops, saying why, when the files under PATH (the work tree) cannot be
# named: a name that is not UTF-8 text (the bytes of another character set,
# such as a folder named in KOI8-R or CP1251) has no form in Qt 5, which
# names files as UTF-8 text in every locale (the mPOS driver would not find
# its own folder, nor its build the files of its resource bundle); a name
# beyond ASCII has none in Wine without a UTF-8 locale.
wine_can_name() {
  local path=$1 check=$2
  LC_ALL=C grep -q '[^ -~]' <<<"$path" || return 0
  if ! iconv -f UTF-8 -t UTF-8 <<<"$path" >/dev/null 2>&1; then
    echo "zemvo: the path $path is not UTF-8 text: Qt 5 (the mPOS driver and its build) names files as UTF-8 text in every locale and cannot reach the files under it; put the work tree in a folder whose name is UTF-8 (as every name typed under a UTF-8 locale is)" >&2
    return 1
  fi
  if ! "$check" C.UTF-8; then
    echo "zemvo: the path $path has letters beyond ASCII, and Wine names such files only in a UTF-8 locale, which this machine lacks (locale -a lists none); generate one (C.UTF-8 or ru_RU.UTF-8), or put the work tree in a folder named in ASCII" >&2
    return 1
  fi
}
