#!/usr/bin/env bash
# The reliability sweep of docs/reliability.md: every row of its tables is a
# function here.
#
#   scripts/reliability.sh            every row (fuzz runs and the long kill loop included)
#   scripts/reliability.sh ROW...     the rows named
#   scripts/reliability.sh --quick    the quick rows (the test Reliability.QuickRows)
#   scripts/reliability.sh --open     the rows of faults still open
#   scripts/reliability.sh --list     the row names
#
# Each row prints PASS or FAIL with what it saw; the script exits non-zero on
# any FAIL.  Environment: TARVEX6_BUILD (build tree with tarvex6,
# tarvex6-lzh and tarvex6-bad-image; default build), TARVEX6_FUZZ_SECONDS
# (per fuzz target, default 600), TARVEX6_KILL_RUNS (default 100).
# Some rows need root (chattr, mount); without it they fall back or skip.
# TARVEX6_REQUIRE_TOOLS=1 (set by the test when the build requires the
# tools) turns a row skipped for want of root, chattr or tmux into a FAIL.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVEX6_BUILD:-$root/build}
[[ $build = /* ]] || build=$root/$build
tarvex6=$build/tarvex6
lzh=$build/tarvex6-lzh
bad=$build/tarvex6-bad-image
fuzz_seconds=${TARVEX6_FUZZ_SECONDS:-600}
kill_runs=${TARVEX6_KILL_RUNS:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex6-reliability.XXXXXX")
tmux_socket=tarvex6-rel-$$
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null
  chattr -R -i "$work" 2>/dev/null
  while read -r m; do umount "$m" 2>/dev/null; done < <(grep -o "$work/[^ ]*" /proc/mounts 2>/dev/null)
  rm -rf "$work"
}
trap cleanup EXIT

quick_rows=(truncated sizes header_fields lh_marker unknown_method header_sum huffman data_crc past_end
            chain_end chain_into_boot pe_broken readonly_image readonly_dir full_disk kill_save_short
            workdir_missing workdir_unwritable interactive_refusal sighup)
long_rows=(fuzz_load fuzz_lzh_decode fuzz_lzh_roundtrip fuzz_save_parts kill_save)
# Rows that show a fault still open (docs/reliability.md names who fixes it):
# run with the others, but not by the test of the quick rows.
open_rows=()

# ---- helpers ---------------------------------------------------------------------------

note() { printf '    %s\n' "$*"; }
# The first line of the run's output that says something (progress lines and
# the closing line left out).
said() { grep -v -e '^Adding' -e '^Thanks for using' -e '^[[:space:]]*$' <<<"$out" | head -n1; }
sha() { sha256sum "$1" | cut -d' ' -f1; }
is_root() { [[ $(id -u) = 0 ]]; }
# A row that cannot run here: it passes as skipped, or fails when the tools
# are required.  Use as: missing "WHY"; return
missing() {
  note "$1"
  [[ ${TARVEX6_REQUIRE_TOOLS:-0} != 1 ]]
}

# A fresh directory with one damaged image IMG.BIN: new_image KIND sets img_dir.
n=0
img_dir=
new_image() {
  n=$((n + 1))
  img_dir=$work/$n-${1//:/_}
  mkdir -p "$img_dir" && "$bad" "$1" "$img_dir/IMG.BIN"
}

# The batch run in the image's directory: sets out and rc.
batch() {
  local d=$1
  shift
  out=$(cd "$d" && timeout 120 "$tarvex6" IMG.BIN -m "${@:-Reliability sweep}" 2>&1)
  rc=$?
}

# A batch run that must refuse the image: status 1, the expected text, the image
# unchanged and no work file written.
expect_refusal() {  # KIND TEXT
  local kind=$1 text=$2 d before
  new_image "$kind" && d=$img_dir || { note "$kind: cannot build the image"; return 1; }
  before=$(sha "$d/IMG.BIN")
  batch "$d"
  local ok=0 files
  files=$(cd "$d" && ls | grep -v '^IMG.BIN$' | tr '\n' ' ')
  [[ $rc = 1 ]] || ok=1
  [[ $out == *"$text"* ]] || ok=1
  [[ $(sha "$d/IMG.BIN") = "$before" ]] || ok=1
  [[ -z $files ]] || ok=1
  note "$kind: status $rc, \"$(said)\", image $([[ $(sha "$d/IMG.BIN") = "$before" ]] && echo unchanged || echo CHANGED)${files:+, files left: $files}"
  return $ok
}

# Every module header found anywhere in front of the boot area of an image
# (a scan, not a walk, so modules behind a damaged header count too), one
# line each: type, name and a digest of its unpacked content (of its raw data
# when it does not unpack).  The system module is left out (the save
# changes it and gives it the image's file name), and so are the PE modules,
# which the save relocates (row pe_broken checks those).
modules_of() {
  python3 - "$1" "$lzh" <<'PY'
import hashlib, os, subprocess, sys, tempfile
path, lzh = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
end = max(0, len(data) - 0x20000) if len(data) > 0x20000 else len(data)
pe_types = {0x4069, 0x407A, 0x407B, 0x407C}
at = data.find(b'-lh', 2)
with tempfile.TemporaryDirectory() as tmp:
    while 0 <= at - 2 < end:
        h = at - 2
        if data[at + 4:at + 5] == b'-' and h + 22 <= len(data):
            size, packed = data[h], int.from_bytes(data[h + 7:h + 11], 'little')
            typ = int.from_bytes(data[h + 17:h + 19], 'little')
            name = data[h + 22:h + 22 + data[h + 21]].decode('latin-1')
            if typ != 0x5000 and typ not in pe_types:
                module = data[h:h + size + 2 + packed + 1]
                open(os.path.join(tmp, 'm'), 'wb').write(module)
                out = os.path.join(tmp, 'u')
                r = subprocess.run([lzh, 'x', os.path.join(tmp, 'm'), out], cwd=tmp, capture_output=True)
                if r.returncode == 0 and os.path.exists(out):
                    digest = 'content ' + hashlib.sha256(open(out, 'rb').read()).hexdigest()[:16]
                else:
                    digest = 'raw ' + hashlib.sha256(module[size + 2:]).hexdigest()[:16]
                if os.path.exists(out): os.remove(out)
                print('%04X %s %s' % (typ, name, digest))
        at = data.find(b'-lh', at + 1)
PY
}

# Bytes of the last 128 KB that differ between two images, as offsets.
boot_area_diff() {
  local size
  size=$(stat -c %s "$1")
  cmp -l "$1" "$2" 2>/dev/null | awk -v from=$((size - 0x20000)) '$1 - 1 >= from {print $1 - 1}' | sort -u
}

# The offsets a sound save of the undamaged sample changes in the boot area
# (its patches and checksum), made once.
good_patches=
good_boot_patches() {
  if [[ -z $good_patches ]]; then
    local d
    new_image good && d=$img_dir
    batch "$d"
    good_patches=$work/good-patches
    # A patched field moves with the modules it points to, so the bytes
    # around each patched byte count as patched as well.
    boot_area_diff "$d/BACKUP.BIN" "$d/IMG.BIN" | awk '{for (i = -3; i <= 3; ++i) print $1 + i}' | sort -u >"$good_patches"
  fi
  printf '%s\n' "$good_patches"
}

# A batch save of a damaged image the load accepts: status 0, BACKUP.BIN the
# old image, every module of the old chain in the new one, the boot area
# changed only where a sound save changes it, and the new image loads again.
expect_saved_whole() {  # KIND
  local kind=$1 d before ok=0 lost extra
  new_image "$kind" && d=$img_dir || { note "$kind: cannot build the image"; return 1; }
  before=$(sha "$d/IMG.BIN")
  batch "$d"
  local first=$out
  saved_out=$out
  [[ $rc = 0 ]] || { note "$kind: status $rc: $(tail -n2 <<<"$out" | head -n1)"; return 1; }
  [[ $(sha "$d/BACKUP.BIN") = "$before" ]] || { note "$kind: BACKUP.BIN is not the old image"; ok=1; }
  lost=$(comm -23 <(modules_of "$d/BACKUP.BIN" | sort) <(modules_of "$d/IMG.BIN" | sort) | tr '\n' ' ')
  [[ -z $lost ]] || { note "$kind: modules lost or changed by the save: $lost"; ok=1; }
  extra=$(comm -13 "$(good_boot_patches)" <(boot_area_diff "$d/BACKUP.BIN" "$d/IMG.BIN") | tr '\n' ' ')
  [[ -z $extra ]] || { note "$kind: $(wc -w <<<"$extra") bytes of the boot area changed that a sound save keeps: $(cut -c1-60 <<<"$extra")"; ok=1; }
  cp "$d/IMG.BIN" "$d/AGAIN.BIN" && mkdir -p "$d/again" && mv "$d/AGAIN.BIN" "$d/again/IMG.BIN"
  batch "$d/again" "Second"
  [[ $rc = 0 ]] || { note "$kind: the saved image does not load again: $(head -n1 <<<"$out")"; ok=1; }
  note "$kind: saved, status 0; $(grep -v -e '^Adding' -e '^Thanks' <<<"$first" | head -n2 | tr '\n' ' ')"
  return $ok
}

# A damaged image must be either refused (as expect_refusal, any text with
# status 1) or saved whole (as expect_saved_whole); which one it was is noted.
expect_safe() {  # KIND
  local kind=$1 d before
  new_image "$kind" && d=$img_dir || { note "$kind: cannot build the image"; return 1; }
  before=$(sha "$d/IMG.BIN")
  batch "$d"
  [[ $rc = 0 ]] && { rm -rf "$d"; expect_saved_whole "$kind"; return; }
  # Refused by the load or by the save: the image as it was (and a backup,
  # if one was written, the same bytes).
  local ok=0
  [[ $rc = 1 && $(sha "$d/IMG.BIN") = "$before" ]] || ok=1
  [[ ! -f $d/BACKUP.BIN || $(sha "$d/BACKUP.BIN") = "$before" ]] || ok=1
  note "$kind: status $rc, \"$(said)\", image $([[ $(sha "$d/IMG.BIN") = "$before" ]] && echo unchanged || echo CHANGED)"
  return $ok
}

tmux_cmd() { tmux -L "$tmux_socket" "$@"; }
# Waits until the pane shows TEXT (or 10 s).
tmux_wait() {
  local session=$1 text=$2 i
  for i in $(seq 100); do
    tmux_cmd capture-pane -p -t "$session" 2>/dev/null | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

# ---- fuzzing ---------------------------------------------------------------------------

fuzz_row() {  # NAME
  local name=$1 fuzzdir=$root/build-fuzz
  if [[ ! -x $fuzzdir/fuzz/fuzz_$name ]]; then
    (CC=clang CXX=clang++ cmake -S "$root" -B "$fuzzdir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX6_FUZZ=ON \
       -DTARVEX6_TESTS=OFF >/dev/null && cmake --build "$fuzzdir" -j4 --target fuzzers >/dev/null) ||
      { note "cannot build the fuzzers"; return 1; }
  fi
  local corpus=$work/corpus-$name log=$work/fuzz-$name.log dict=()
  mkdir -p "$corpus"
  [[ -d $root/fuzz/seeds/$name ]] && cp -r "$root/fuzz/seeds/$name/." "$corpus/"
  [[ -f $root/fuzz/dicts/$name.dict ]] && dict=(-dict="$root/fuzz/dicts/$name.dict")
  (cd "$work" && nice -n 10 "$fuzzdir/fuzz/fuzz_$name" "${dict[@]}" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$work/$name-" "$corpus" 2>"$log")
  local status=$?
  local execs rate
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  rate=$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}')
  note "$name: ${fuzz_seconds} s, ${execs:-?} inputs, ${rate:-?}/s, status $status"
  if [[ $status != 0 ]]; then
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 5 | while read -r l; do note "$l"; done
    cp "$work/$name-"* "$root/build-fuzz/" 2>/dev/null
    return 1
  fi
}
row_fuzz_load() { fuzz_row load; }
row_fuzz_lzh_decode() { fuzz_row lzh_decode; }
row_fuzz_lzh_roundtrip() { fuzz_row lzh_roundtrip; }
row_fuzz_save_parts() { fuzz_row save_parts; }

# ---- bad images ------------------------------------------------------------------------

row_truncated() {
  local ok=0 n
  for n in 0 1 1000 300000 524287; do expect_refusal "truncated:$n" "!! Not a supported BIOS image !!" || ok=1; done
  # Cut to a smaller size the layout knows: the version byte is missing.
  for n in 131072 262144 393216; do expect_refusal "truncated:$n" "!! BIOS version not 6.0 !!" || ok=1; done
  return $ok
}

row_sizes() {
  local ok=0 s
  for s in 65536 131071 131073 262143 524289 655360 786432 917504 1572864 3145728 4194303; do
    expect_refusal "size:$s" "!! Not a supported BIOS image !!" || ok=1
  done
  # Larger than the largest image: refused before it is read.
  for s in 4194305 8388608; do
    expect_refusal "size:$s" "is too large (more than 4 MB)" || ok=1
  done
  return $ok
}

row_header_fields() {
  local ok=0
  expect_refusal header-size "does not end where the next one begins" || ok=1
  expect_refusal name-length "Bad header" || ok=1
  return $ok
}
row_lh_marker() { expect_safe lh-marker; }
row_unknown_method() { expect_safe method; }
# The load names the damage of a module whose data does not match its CRC,
# also when the damage breaks the setup structure it holds.
row_header_sum() { expect_refusal header-sum "header checksum wrong"; }
row_huffman() {
  local ok=0 k
  for k in huffman-system huffman-items huffman-strings; do expect_refusal "$k" "Bad table" || ok=1; done
  return $ok
}
# A changed data byte: whatever the load says, it must refuse and keep the image.
row_data_crc() {
  local ok=0
  expect_refusal data-crc "CRC error" || ok=1
  expect_refusal data-crc-carried "does not match its CRC" || ok=1
  return $ok
}
row_past_end() {
  local ok=0
  expect_refusal system-past-end "runs past the end of the file" || ok=1
  expect_refusal original-huge "too large to unpack" || ok=1
  expect_refusal packed-past-end "runs past the end of the file" || ok=1
  expect_refusal packed-huge "runs past the end of the file" || ok=1
  return $ok
}
row_chain_end() { expect_safe no-chain-end; }
row_chain_into_boot() {
  local ok=0
  expect_safe chain-into-boot || ok=1
  expect_safe chain-into-boot-extension || ok=1
  return $ok
}
# The unpacked content of the module NAME of an image, into OUT.
module_content() {  # IMAGE NAME OUT
  local at
  at=$("$lzh" l "$1" 2>/dev/null | awk -v name="$2" '$NF == name {print $1; exit}')
  [[ -n $at ]] || return 1
  tail -c +$((at + 1)) "$1" >"$3.module" && (cd "$(dirname "$3")" && "$lzh" x "$3.module" "$3" >/dev/null 2>&1)
}
row_pe_broken() {
  local ok=0 k d
  for k in pe-lfanew pe-signature pe-sections pe-reloc; do
    expect_saved_whole "$k" || ok=1
    d=$img_dir
    # The broken module comes through unchanged, with a warning.
    if module_content "$d/BACKUP.BIN" MEMINIT.EXE "$d/old.exe" && module_content "$d/IMG.BIN" MEMINIT.EXE "$d/new.exe" &&
       cmp -s "$d/old.exe" "$d/new.exe"; then
      note "$k: MEMINIT.EXE carried over byte for byte; warning: $(grep -m1 -o 'carried over unchanged.*' <<<"$saved_out" || echo none)"
    else
      note "$k: MEMINIT.EXE not carried over unchanged"; ok=1
    fi
  done
  return $ok
}

# ---- files and file systems ------------------------------------------------------------

# Locks PATH against writing: chattr +i as root (permission bits do not stop
# root), chmod a-w otherwise.  Returns 2 when it cannot.
lock() { if is_root; then chattr +i "$1" 2>/dev/null || return 2; else chmod a-w "$1"; fi; }
unlock() { if is_root; then chattr -i "$1" 2>/dev/null; else chmod u+w "$1"; fi; }

row_readonly_image() {
  local d before
  new_image good && d=$img_dir && before=$(sha "$d/IMG.BIN")
  lock "$d/IMG.BIN" || { missing "cannot lock the image here (no chattr)"; return; }
  batch "$d"
  unlock "$d/IMG.BIN"
  note "status $rc: \"$(said)\""
  [[ $rc != 0 && $out == *"the image was not changed"* && $(sha "$d/IMG.BIN") = "$before" ]]
}

row_readonly_dir() {
  local d before ok=0
  # A fresh directory: the load cannot write its work files.
  new_image good && d=$img_dir && before=$(sha "$d/IMG.BIN")
  lock "$d" || { missing "cannot lock the directory here (no chattr)"; return; }
  batch "$d"
  unlock "$d"
  note "fresh directory: status $rc: \"$(said)\""
  [[ $rc != 0 && $(sha "$d/IMG.BIN") = "$before" ]] || ok=1
  # A directory that holds the work files of an earlier save: the save
  # cannot create its temporary file.
  new_image good && d=$img_dir
  batch "$d" "First"
  before=$(sha "$d/IMG.BIN")
  lock "$d"
  batch "$d" "Locked"
  unlock "$d"
  # Either refused with the image as it was, or written in place (the files
  # of the locked directory can still be written): BACKUP.BIN first, the
  # image whole.
  if [[ $rc = 0 ]]; then
    note "after a first save: status 0, saved in place; BACKUP.BIN $([[ $(sha "$d/BACKUP.BIN") = "$before" ]] && echo "the old image" || echo "NOT the old image")"
    [[ $(sha "$d/BACKUP.BIN") = "$before" ]] || ok=1
    mkdir -p "$d/again" && cp "$d/IMG.BIN" "$d/again/IMG.BIN" && batch "$d/again" "Again"
    [[ $rc = 0 ]] || { note "the image saved in place does not load again: $(said)"; ok=1; }
  else
    note "after a first save: status $rc: \"$(said)\""
    [[ $out == *"the image was not changed"* && $(sha "$d/IMG.BIN") = "$before" ]] || ok=1
  fi
  return $ok
}

# A save onto a file system that fills up: tmpfs of several sizes, so the
# disk runs full at different steps of the load and the save; RLIMIT_FSIZE
# where mounting is refused.
row_full_disk() {
  local ok=0 size mnt before new_sha mode=tmpfs
  local ref
  new_image good && ref=$img_dir && batch "$ref" && new_sha=$(sha "$ref/IMG.BIN")
  for size in 600k 700k 1200k 1300k 1500k 2m; do
    mnt=$work/fs-$size
    mkdir -p "$mnt"
    if [[ $mode = tmpfs ]] && ! mount -t tmpfs -o size=$size tarvex6rel "$mnt" 2>/dev/null; then
      mode=fsize
      note "mount refused: RLIMIT_FSIZE instead"
    fi
    "$bad" good "$mnt/IMG.BIN" 2>/dev/null
    [[ -f $mnt/IMG.BIN ]] || { note "$size: the image does not fit"; umount "$mnt" 2>/dev/null; continue; }
    before=$(sha "$mnt/IMG.BIN")
    if [[ $mode = tmpfs ]]; then
      batch "$mnt"
    else
      local kb=${size%k}; [[ $size = *m ]] && kb=$((${size%m} * 1024))
      out=$(cd "$mnt" && bash -c 'ulimit -f $((('"$kb"' - 512) * 2)); exec "$0" IMG.BIN -m "Reliability sweep"' \
            "$tarvex6" 2>&1)
      rc=$?
    fi
    local after state
    after=$(sha "$mnt/IMG.BIN")
    if [[ $after = "$before" ]]; then state=old; elif [[ $after = "$new_sha" ]]; then state=new; else state=BROKEN; fi
    note "$size: status $rc, image $state: \"$(said)\""
    [[ $state != BROKEN ]] || ok=1
    [[ $rc = 0 && $state = new ]] || [[ $rc != 0 && $state = old ]] || ok=1
    [[ $mode = tmpfs ]] && umount "$mnt"
  done
  return $ok
}

# Batch saves killed (SIGKILL) at random moments: the image is the old one or
# the complete new one every time.
kill_loop() {  # RUNS
  local runs=$1 ok=0 i ref new_sha old_sha d pid ms old=0 new=0 broken=0
  new_image good && ref=$img_dir && old_sha=$(sha "$ref/IMG.BIN") && batch "$ref" && new_sha=$(sha "$ref/IMG.BIN")
  [[ $old_sha != "$new_sha" ]] || { note "the reference save changed nothing"; return 1; }
  # One directory for all runs, the old image put back before each, as a
  # user would retry.
  d=$work/kill
  mkdir -p "$d"
  for i in $(seq "$runs"); do
    cp "$ref/BACKUP.BIN" "$d/IMG.BIN"
    ms=$((RANDOM % 51))
    (cd "$d" && exec "$tarvex6" IMG.BIN -m "Reliability sweep" >/dev/null 2>&1) &
    pid=$!
    sleep "$(printf '0.%03d' "$ms")"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    case $(sha "$d/IMG.BIN") in
      "$old_sha") old=$((old + 1)) ;;
      "$new_sha") new=$((new + 1)) ;;
      *) broken=$((broken + 1)); ok=1; note "run $i killed at $ms ms: the image is neither the old nor the new one" ;;
    esac
  done
  # Files other than the image, its backup and the work files: what the
  # killed runs left, and what is left after one more save that ends.
  strays() {
    (cd "$d" && ls -A | grep -v -x -e IMG.BIN -e BACKUP.BIN -e MLString.BIN -e itemGP.BIN -e XGROUP.BIN \
       -e original.bin -e bios.rom -e 2MBIOS.BIN -e tempMod.bin -e tempMod2.bin -e tempbios.rom)
  }
  local killed_left saved_left
  killed_left=$(strays | grep -c .)
  cp "$ref/BACKUP.BIN" "$d/IMG.BIN"
  batch "$d"
  saved_left=$(strays | sed 's/[0-9][0-9]*-[0-9A-Za-z]\{6\}$/PID-XXXXXX/; s/[0-9A-Za-z]\{6\}$/XXXXXX/' | sort -u | tr '\n' ' ')
  note "$runs runs killed at 0..50 ms: $old old image, $new new image, $broken broken;" \
       "$killed_left temporary files there after the last kill, ${saved_left:-none} after one more save (status $rc)"
  [[ $rc = 0 && $(sha "$d/IMG.BIN") = "$new_sha" ]] || ok=1
  return $ok
}
row_kill_save() { kill_loop "$kill_runs"; }
row_kill_save_short() { kill_loop 8; }

row_workdir_missing() {
  local ok=0 d
  # The image named in a directory that does not exist.
  out=$("$tarvex6" "$work/no-such-dir/IMG.BIN" -m x 2>&1); rc=$?
  note "image in a missing directory: status $rc: \"$(said)\""
  [[ $rc != 0 && $out == *"No such file or directory"* ]] || ok=1
  # Started in a directory that was removed under it (no name: the list).
  d=$work/gone
  mkdir -p "$d"
  out=$(cd "$d" && rmdir "$d" && timeout 20 "$tarvex6" IMG.BIN -m x 2>&1); rc=$?
  note "started in a removed directory: status $rc: \"$(said)\""
  [[ $rc != 0 ]] || ok=1
  return $ok
}

# The work directory made unwritable after the load, before the save (the
# interactive case: the user edits, someone locks the directory, F2).
row_workdir_unwritable() {
  is_root || { missing "needs root (chattr)"; return; }
  command -v tmux >/dev/null || { missing "needs tmux"; return; }
  local d before s=unwritable
  new_image good && d=$img_dir && before=$(sha "$d/IMG.BIN")
  tmux_cmd new-session -d -s $s -x 80 -y 25 -c "$d" "$tarvex6 IMG.BIN; echo STATUS=\$?; sleep 30"
  tmux_wait $s "Change BIOS Message" || { note "the main screen did not show"; return 1; }
  start_editing $s || { note "the tree did not open"; tmux_cmd kill-session -t $s; return 1; }
  lock "$d"
  tmux_cmd send-keys -t $s F2
  tmux_wait $s "not changed" || true
  local screen reason
  screen=$(tmux_cmd capture-pane -p -J -t $s)
  unlock "$d"
  tmux_cmd kill-session -t $s
  # The box's lines (a failed save keeps the run and the edits) or the line
  # printed at the end.
  reason=$(grep -i -e "can't" -e 'not changed' -e 'edits' <<<"$screen" | sed 's/^[ |]*//; s/[ |]*$//' | tr '\n' ' ')
  note "F2 in the tree, directory locked: \"${reason% }\"$(grep -o 'STATUS=[0-9][0-9]*' <<<"$screen" | sed 's/^/, /'), image $([[ $(sha "$d/IMG.BIN") = "$before" ]] && echo unchanged || echo CHANGED)"
  [[ $(sha "$d/IMG.BIN") = "$before" && $screen == *"not changed"* && $screen != *"STATUS=0"* ]]
}

# The tarvex6 process started by PARENT (read from /proc).
editor_pid() {
  local p
  for p in /proc/[0-9]*; do
    [[ $(cat "$p/comm" 2>/dev/null) = tarvex6 && $(awk '{print $4}' "$p/stat" 2>/dev/null) = "$1" ]] && echo "${p#/proc/}"
  done | tail -n1
}

# An edit under way: the setup tree open ("Edit Setup Screen") and the
# status of an item (Right from the first main-menu entry, which has none) changed with +.
start_editing() {  # SESSION
  local i
  for i in 1 2 3 4 5; do tmux_cmd send-keys -t "$1" Down; sleep 0.1; done
  tmux_cmd send-keys -t "$1" Enter
  tmux_wait "$1" "Setup Screen Structure Tree" || return 1
  tmux_cmd send-keys -t "$1" Right; sleep 0.2
  tmux_cmd send-keys -t "$1" +; sleep 0.3
}

# ---- the terminal ----------------------------------------------------------------------

# A few refused images loaded interactively: the box with the reason, then
# the file list; Esc leaves; the image unchanged.
row_interactive_refusal() {
  command -v tmux >/dev/null || { missing "needs tmux"; return; }
  local ok=0 kind text d before s screen
  for kind in header-sum huffman-items data-crc-carried truncated:300000; do
    case $kind in
      header-sum) text="header checksum wrong" ;;
      huffman-items) text="Bad table" ;;
      data-crc-carried) text="does not match its CRC" ;;
      # An unsupported size gets no message: the file choice comes back (here
      # the directory dialog, as the directory holds no other image).
      truncated:*) text="Change Working Directory" ;;
    esac
    new_image "$kind" && d=$img_dir && before=$(sha "$d/IMG.BIN")
    s=refusal$n
    tmux_cmd new-session -d -s $s -x 80 -y 25 -c "$d" "$tarvex6 IMG.BIN 2>err.txt; echo STATUS=\$?; sleep 30"
    tmux_wait $s "$text" || tmux_wait $s "STATUS=" || true
    screen=$(tmux_cmd capture-pane -p -J -t $s)
    local seen
    seen=$( { grep -m1 -F "$text" <<<"$screen"; grep -m1 -F "$text" "$d/err.txt" 2>/dev/null; } | head -n1 | sed "s/__*//g; s/^ *|* *//; s/ *|* *$//")
    # Whatever is shown, leave with Esc, Esc, Ctrl+A.
    tmux_cmd send-keys -t $s Escape; sleep 0.3; tmux_cmd send-keys -t $s Escape; sleep 0.3; tmux_cmd send-keys -t $s C-a
    tmux_wait $s "STATUS=" || true
    local status
    status=$(tmux_cmd capture-pane -p -t $s | grep -o 'STATUS=[0-9]*')
    tmux_cmd kill-session -t $s
    note "$kind: shows \"${seen:-(text not on the screen)}\", ${status:-no end}, image $([[ $(sha "$d/IMG.BIN") = "$before" ]] && echo unchanged || echo CHANGED)"
    [[ -n $seen && $(sha "$d/IMG.BIN") = "$before" ]] || ok=1
  done
  return $ok
}

# The terminal goes away while an edit is open: SIGHUP to the editor (the
# terminal restored: the shell behind it echoes and reads lines again) and
# the whole tmux session killed (the process ends, the image untouched).
row_sighup() {
  command -v tmux >/dev/null || { missing "needs tmux"; return; }
  local ok=0 d before s=hup pid screen
  new_image good && d=$img_dir && before=$(sha "$d/IMG.BIN")
  # sh (no line editing of its own) leaves the terminal as the editor left it.
  tmux_cmd new-session -d -s $s -x 80 -y 25 -c "$d" "sh"
  tmux_cmd send-keys -t $s "PS1='READY> '; stty -a | grep -o -w -e '-icanon' -e '-echo' | tr '\n' ' '; echo BEFORE" Enter
  tmux_wait $s BEFORE
  tmux_cmd send-keys -t $s "$tarvex6 IMG.BIN; echo STATUS=\$?" Enter
  tmux_wait $s "Change BIOS Message" || { note "the main screen did not show"; tmux_cmd kill-session -t $s; return 1; }
  start_editing $s || { note "the tree did not open"; tmux_cmd kill-session -t $s; return 1; }
  pid=$(editor_pid "$(tmux_cmd display -p -t $s '#{pane_pid}')")
  [[ -n $pid ]] || { note "the editor is not running"; tmux_cmd kill-session -t $s; return 1; }
  kill -HUP "$pid"
  tmux_wait $s "STATUS="
  tmux_cmd send-keys -t $s "stty -a | grep -o -w -e '-icanon' -e '-echo' | tr '\n' ' '; echo AFTER" Enter
  tmux_wait $s AFTER
  screen=$(tmux_cmd capture-pane -p -J -t $s)
  tmux_cmd kill-session -t $s
  local status flags
  status=$(grep -o 'STATUS=[0-9][0-9]*' <<<"$screen" | tail -n1)
  flags=$(grep 'AFTER$' <<<"$screen" | grep -v 'stty -a' | tail -n1)
  note "SIGHUP while editing in the tree: $status; then stty shows '${flags%AFTER}' (none of -echo -icanon: restored), screen $([[ $screen == *BEFORE* && $screen != *"Structure Tree"* ]] && echo "back to the shell's" || echo "NOT RESTORED"), image $([[ $(sha "$d/IMG.BIN") = "$before" ]] && echo unchanged || echo CHANGED)"
  [[ -n $status && $screen == *BEFORE* && $screen != *"Structure Tree"* && $screen == *AFTER* && $flags != *-echo* && $flags != *-icanon* && $(sha "$d/IMG.BIN") = "$before" ]] || ok=1
  kill -0 "$pid" 2>/dev/null && { note "the editor still runs"; kill -KILL "$pid"; ok=1; }

  # The whole session closed (tmux kill-session): the editor ends.
  new_image good && d=$img_dir && before=$(sha "$d/IMG.BIN")
  s=hup2
  tmux_cmd new-session -d -s $s -x 80 -y 25 -c "$d" "$tarvex6 IMG.BIN"
  tmux_wait $s "Change BIOS Message"
  start_editing $s || { note "the tree did not open"; tmux_cmd kill-session -t $s; return 1; }
  pid=$(tmux_cmd display -p -t $s '#{pane_pid}')
  tmux_cmd kill-session -t $s
  local i
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then note "kill-session: the editor still runs"; kill -KILL "$pid"; ok=1; fi
  note "tmux kill-session while editing: the editor ended, image $([[ $(sha "$d/IMG.BIN") = "$before" ]] && echo unchanged || echo CHANGED)"
  [[ $(sha "$d/IMG.BIN") = "$before" ]] || ok=1
  return $ok
}

# ---- runner ----------------------------------------------------------------------------

for tool in "$tarvex6" "$lzh" "$bad"; do
  [[ -x $tool ]] || { echo "missing $tool (build the tree first: cmake --build $build)" >&2; exit 2; }
done
case ${1:-} in
  --list) printf '%s\n' "${quick_rows[@]}" "${open_rows[@]}" "${long_rows[@]}"; exit 0 ;;
  --quick) rows=("${quick_rows[@]}") ;;
  --open) rows=("${open_rows[@]}") ;;
  '') rows=("${quick_rows[@]}" "${open_rows[@]}" "${long_rows[@]}") ;;
  *) rows=("$@") ;;
esac
failed=0
for row in "${rows[@]}"; do
  if ! declare -F "row_$row" >/dev/null; then echo "FAIL $row (no such row)"; failed=1; continue; fi
  echo "-- $row"
  if "row_$row"; then echo "PASS $row"; else echo "FAIL $row"; failed=1; fi
done
exit $failed
