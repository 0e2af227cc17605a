# The arguments the walk's scripts share, read from "$@" of the script that
# sources this: BUILD [RUNS [THREADS [MODE...]]]. Sets build, runs, threads
# (THREADS, default $1 of walk_runs), modes (all three when none is given),
# walk, mode_names; defines median. Without BUILD, prints the script's usage
# (its lines 2 to 5) and exits 2.
walk_runs() {  # walk_runs DEFAULT_THREADS "$@"
  local default_threads=$1
  shift
  if [ $# -lt 1 ]; then
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
  fi
  build=$(cd "$1" && pwd)
  runs=${2:-5}
  threads=${3:-$default_threads}
  shift $(($# >= 3 ? 3 : $#))
  modes=("$@")
  [ ${#modes[@]} -eq 0 ] && modes=(0 1 2)
  walk=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/walk.txt
  mode_names=(boxes flat textured)
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
