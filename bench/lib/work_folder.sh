# Sourced by the bench scripts. start_work makes a private folder in $work and, when the
# script exits, ends the background processes whose ids were added to $children and
# removes the folder.
start_work() {
  work=$(mktemp -d)
  children=()
  trap end_work EXIT
}

end_work() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
