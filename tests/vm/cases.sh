#!/bin/sh
# The cases run inside the VM, one after the other, each framed on the console by
# "=== CASE NAME" and "=== END NAME PASS|FAIL" (vm.sh splits them apart). Each case runs in a
# subshell of its own that stops at its first failed check; whatever it mounted is unmounted
# after it.
#
# /ref/dvd is the DVD-Video fixture the images were made from: every copy is checked against it,
# byte for byte and under the same names (upper case, no ";1"), as a player reads them.
# /dev/disc/NAME are the DVD drives, /dev/stick/NAME the sticks (see init).
export HOME=/tmp/home XDG_CONFIG_HOME=/tmp/config XDG_RUNTIME_DIR=/tmp/runtime
export QT_QPA_PLATFORM=offscreen GTEST_COLOR=no
export DUPLICATOR_BIN_DIR=/opt/duplicator
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
ref=/ref/dvd
# MQ_ERR_READ made positive, as copy-bench exits with it.
read_error=3

fail() {
    echo "FAIL: $*"
    exit 1
}

# mount_disc NAME TYPE [OPTIONS]: mounts drive NAME read-only at /mnt/NAME. The device's own
# path goes into the mount table, where the copy engine's disc reader looks it up.
mount_disc() {
    mkdir -p "/mnt/$1"
    dev=$(readlink -f "/dev/disc/$1")
    mount -t "$2" -o "ro${3:+,$3}" "$dev" "/mnt/$1" || fail "mount -t $2 -o ro${3:+,$3} $dev"
    echo "mounted $dev ($2${3:+, $3}) at /mnt/$1:"
    ls -R "/mnt/$1"
}

mount_stick() { # mount_stick NAME: read-write at /mnt/NAME
    mkdir -p "/mnt/$1"
    mount -t "$1" "/dev/stick/$1" "/mnt/$1" || fail "mount -t $1 /dev/stick/$1"
}

# same_as_reference DIR: DIR holds what /ref/dvd holds, under the same names, byte for byte.
same_as_reference() {
    (cd "$ref" && find . | sort) > /tmp/want.list
    (cd "$1" && find . | sort) > /tmp/got.list
    diff /tmp/want.list /tmp/got.list || fail "$1 does not hold the names of $ref (- expected, + found)"
    (cd "$ref" && find . -type f) | while read -r f; do
        cmp "$ref/$f" "$1/$f" || fail "$1/$f differs from $ref/$f"
    done || exit 1
    echo "$1 holds $ref byte for byte"
}

# only_whole_files DIR: every file in DIR is the reference's file of that name, whole.
only_whole_files() {
    (cd "$1" && find . -type f) | while read -r f; do
        [ -f "$ref/$f" ] || fail "$1/$f is no file of the disc"
        cmp "$ref/$f" "$1/$f" || fail "$1/$f is left half written or wrong"
    done || exit 1
    echo "every file left in $1 is whole:"
    (cd "$1" && find . -type f | sort)
}

copy() { # copy SOURCE DESTINATION: copy-bench's exit status in $rc
    rc=0
    copy-bench "$1" "$2" || rc=$?
    echo "copy-bench $1 $2: exit $rc"
}

# copy_ok SOURCE DESTINATION: copies and checks the copy against the reference.
copy_ok() {
    copy "$1" "$2"
    [ "$rc" -eq 0 ] || fail "the copy from $1 failed with $rc"
    same_as_reference "$2"
}

# A copy from a disc with bad sectors either reads the file whole some other way or fails as a
# read error, leaving no half-written file behind.
copy_bad() { # copy_bad SOURCE DESTINATION BAD_FILE
    copy "$1" "$2"
    if [ "$rc" -eq 0 ]; then
        same_as_reference "$2"
    else
        [ "$rc" -eq "$read_error" ] || fail "the copy failed with $rc, not as a read error ($read_error)"
        only_whole_files "$2"
        [ ! -e "$2/$3" ] || fail "$2/$3 is left behind"
    fi
}

case_copy_udf() {
    mount_disc udf udf
    copy_ok /mnt/udf /tmp/out
}

case_copy_joliet() {
    mount_disc joliet iso9660
    copy_ok /mnt/joliet /tmp/out
}

# Without Joliet the kernel shows the names in lower case: the copy still finds VIDEO_TS and
# writes the names a player looks for.
case_copy_lower_case() {
    mount_disc plain iso9660 map=normal
    copy_ok /mnt/plain /tmp/out
}

# Without name mapping the files show with their version, "VIDEO_TS.IFO;1": the copy drops it.
case_copy_version_suffix() {
    mount_disc plain iso9660 map=off
    copy_ok /mnt/plain /tmp/out
}

case_bad_sector_vob() {
    mount_disc bad-vob udf
    copy_bad /mnt/bad-vob /tmp/out VIDEO_TS/VTS_01_1.VOB
}

case_bad_sector_ifo() {
    mount_disc bad-ifo udf
    copy_bad /mnt/bad-ifo /tmp/out VIDEO_TS/VTS_01_0.IFO
}

# Not one file's data can be read: the copy fails as a read error and leaves no file.
case_unreadable_disc() {
    mount_disc unreadable udf
    copy /mnt/unreadable /tmp/out
    [ "$rc" -eq "$read_error" ] || fail "the copy ended with $rc, not as a read error ($read_error)"
    only_whole_files /tmp/out
    [ -z "$(find /tmp/out -type f)" ] || fail "files were left of a disc that cannot be read"
}

# burn_check IMAGE: the burnt image holds the reference under its Joliet names, byte for byte.
burn_check() {
    isoinfo -i "$1" -J -f | sort > /tmp/burnt.list
    (cd "$ref" && find . -mindepth 1 | sed 's|^\.||' | sort) > /tmp/want.list
    diff /tmp/want.list /tmp/burnt.list || fail "the disc does not hold the names of $ref"
    (cd "$ref" && find . -type f | sed 's|^\.||') | while read -r f; do
        isoinfo -i "$1" -J -x "$f" > /tmp/burnt.file
        cmp "$ref$f" /tmp/burnt.file || fail "$f on the disc differs from $ref$f"
    done || exit 1
    echo "the disc holds $ref byte for byte"
}

# virtual_burner FOLDER: one blank DVD-R burner in FOLDER/B.
virtual_burner() {
    mkdir -p "$1/B"
    : > "$1/B/disc.img"
    export DUPLICATOR_VIRTUAL_BURNERS=$1
}

burn() { # burn FOLDER: burn-bench's exit status in $rc
    rc=0
    burn-bench "$1" DVD || rc=$?
    echo "burn-bench $1: exit $rc"
}

# The program's burn job: the disc is copied into the buffer, then the buffer burnt.
burn_job() { # burn_job SOURCE
    copy "$1" /tmp/buffer/DVD
    [ "$rc" -eq 0 ] || fail "the copy into the buffer failed with $rc"
    virtual_burner /tmp/burners
    burn /tmp/buffer/DVD
    [ "$rc" -eq 0 ] || fail "the burn failed with $rc"
    burn_check /tmp/burners/B/ejected.img
}

case_burn_from_disc() {
    mount_disc udf udf
    virtual_burner /tmp/burners
    burn /mnt/udf
    [ "$rc" -eq 0 ] || fail "the burn from the mounted disc failed with $rc"
    burn_check /tmp/burners/B/ejected.img
}

case_burn_job_version_suffix() {
    mount_disc plain iso9660 map=off
    burn_job /mnt/plain
}

# Makes the kernel forget every file's cached pages and every dentry and inode that nothing
# holds, as memory pressure does. The pages go first ("3", not "2"): the kernel keeps an inode
# while pages of it are cached.
forget_inodes() {
    echo 3 > /proc/sys/vm/drop_caches
}

# A burn from a buffer on a stick while the kernel forgets the stick's unused inodes: the burn
# is paced by the burner's speed, and the caches are dropped while it writes.
burn_from_stick() { # burn_from_stick TYPE
    mount_disc udf udf
    mount_stick "$1"
    copy_ok /mnt/udf "/mnt/$1/DVD"
    virtual_burner /tmp/burners
    # 1x DVD: the fixture takes some seconds to write.
    echo 1385 > /tmp/burners/B/speed
    burn-bench "/mnt/$1/DVD" DVD --no-verify > /tmp/burn.out 2>&1 &
    pid=$!
    tries=0
    until grep -q 'state 2 writing' /tmp/burn.out; do
        tries=$((tries + 1))
        if ! kill -0 "$pid" 2>/dev/null || [ $tries -gt 6000 ]; then
            kill "$pid" 2>/dev/null
            cat /tmp/burn.out
            fail "the burn never started writing"
        fi
        sleep 0.1
    done
    # The pace leaves seconds between this look and the end of the burn.
    if grep -q 'state [56]' /tmp/burn.out; then
        cat /tmp/burn.out
        fail "the burn ended before the caches could be dropped"
    fi
    forget_inodes
    rc=0
    wait "$pid" || rc=$?
    cat /tmp/burn.out
    [ "$rc" -eq 0 ] || fail "the burn from the $1 stick failed with $rc"
    burn_check /tmp/burners/B/ejected.img
}

case_burn_from_vfat() { burn_from_stick vfat; }
case_burn_from_exfat() { burn_from_stick exfat; }

# The cases written in C++ (vm-cases, a GoogleTest program): copies held at the copy engine's
# gate, and the main window.
gtest_case() { # gtest_case FILTER
    vm-cases --gtest_filter="$1" || fail "vm-cases --gtest_filter=$1"
}

# A copy onto a stick, held by the copy engine's gate once every byte is written while the
# kernel forgets the stick's unused inodes, then let on.
case_copy_to_vfat() {
    mount_disc udf udf
    mount_stick vfat
    VM_SOURCE=/mnt/udf VM_DESTINATION=/mnt/vfat/DVD gtest_case 'Stick.*'
}

case_copy_to_exfat() {
    mount_disc udf udf
    mount_stick exfat
    VM_SOURCE=/mnt/udf VM_DESTINATION=/mnt/exfat/DVD gtest_case 'Stick.*'
}

# The main window on each kind of mount: its size class for the disc, a copy to a folder and a
# burn job to a virtual burner.
window_case() { # window_case NAME TYPE [OPTIONS]
    mount_disc "$1" "$2" "${3:-}"
    virtual_burner /tmp/burners
    VM_SOURCE=/mnt/$1 VM_DESTINATION=/tmp/out gtest_case 'Window.*'
    same_as_reference "/tmp/out/$1"
    burn_check /tmp/burners/B/ejected.img
}

case_window_udf() { window_case udf udf; }
case_window_joliet() { window_case joliet iso9660; }
case_window_lower_case() { window_case plain iso9660 map=normal; }
case_window_version_suffix() { window_case plain iso9660 map=off; }

run() { # run NAME
    echo "=== CASE $1"
    dmesg -c > /dev/null
    start=$(cut -d' ' -f1 /proc/uptime)
    if ("case_$1"); then status=PASS; else status=FAIL; fi
    if [ $status = FAIL ]; then
        echo "--- kernel messages during the case:"
        dmesg | tail -n 30
    fi
    echo "--- $1 took $(awk -v s="$start" '{ print $1 - s }' /proc/uptime) s"
    awk '$2 ~ /^\/mnt\// { print $2 }' /proc/mounts | while read -r m; do
        umount "$m" || echo "umount $m failed"
    done
    rm -rf /tmp/out /tmp/buffer /tmp/burners
    unset DUPLICATOR_VIRTUAL_BURNERS
    echo "=== END $1 $status"
}

# Every case_ function in the order written (CMake reads the same list), or only those that
# VM_CASES names, separated by commas (vm.sh passes DUPLICATOR_VM_CASES on to the VM).
cases=$(echo "${VM_CASES:-}" | tr , ' ')
[ -n "$cases" ] || cases=$(sed -n 's/^case_\([a-z0-9_]*\)() .*/\1/p' "$0")
for c in $cases; do
    run "$c"
done
