# Sourced by the runners' shell tests.
#   expect_in_output "<output>" <grep pattern>...
# Returns 0 when every pattern occurs in the output; otherwise names each
# missing one and then prints the whole output on stderr, and returns 1.
expect_in_output() {
  local out=$1
  shift
  local status=0
  local expected
  for expected in "$@"; do
    if ! grep -q -- "$expected" <<<"$out"; then
      echo "missing: $expected" >&2
      status=1
    fi
  done
  if [[ $status -ne 0 ]]; then
    echo "$out" >&2
  fi
  return $status
}
