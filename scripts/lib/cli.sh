# Command-line handling shared by the project's scripts (POSIX sh, sourced):
# -h and --help print the script's leading comment and exit 0; a bad
# argument prints one line naming it and exits 2, before any work is done.

cli_name=$(basename "$0")

# The comment block under the #! line, without its "# ".
cli_usage() {
  awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

cli_fail() {
  echo "$cli_name: $* (--help for usage)" >&2
  exit 2
}

# cli_options MAX ARG...: answers -h/--help, refuses any other option and
# more than MAX arguments.
cli_options() {
  cli_max=$1
  shift
  for cli_arg in "$@"; do
    case $cli_arg in
      -h | --help) cli_usage; exit 0 ;;
      -?*) cli_fail "unknown option \"$cli_arg\"" ;;
    esac
  done
  if [ "$#" -gt "$cli_max" ]; then
    [ "$cli_max" -gt 0 ] || cli_fail "takes no arguments, got \"$1\""
    cli_fail "too many arguments (at most $cli_max)"
  fi
}

# cli_count NAME VALUE: VALUE is a whole number of at least 1.
cli_count() {
  case $2 in
    '' | *[!0-9]* | 0) cli_fail "$1 must be a whole number of at least 1, got \"$2\"" ;;
  esac
}

# cli_regex NAME VALUE: VALUE is an extended regular expression.
cli_regex() {
  cli_status=0
  grep -E -e "$2" </dev/null >/dev/null 2>&1 || cli_status=$?
  [ "$cli_status" -le 1 ] || cli_fail "$1 is not a valid regular expression: \"$2\""
}
