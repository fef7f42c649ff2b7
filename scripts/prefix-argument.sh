# Sourced by scripts/install and scripts/uninstall (after `usage` is defined):
# reads their command line, [--prefix DIR], into $prefix, which is
# /usr/local for root and ~/.local for a user unless given.
prefix=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || { usage >&2; exit 64; }; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "$(basename "$0"): unknown argument \"$1\"" >&2; usage >&2; exit 64 ;;
  esac
done
if [ -z "$prefix" ]; then
  if [ "$(id -u)" -eq 0 ]; then prefix=/usr/local; else prefix="$HOME/.local"; fi
fi
