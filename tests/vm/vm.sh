#!/bin/sh
# The VM in which the kernel's own UDF, ISO 9660, FAT and exFAT drivers mount the tests' discs
# and sticks. One boot runs every case of cases.sh in turn; each case's output and outcome come
# back over the serial console, framed by marker lines, and land in VM_DIR/results.
#
#   vm.sh boot VM_DIR BIN_DIR FIXTURE_DIR CASE_PROGRAM
#       fetches Debian's kernel into VM_DIR/kernel (once; kept there), makes the disc and stick
#       images and the initramfs, boots the VM and splits its console into VM_DIR/results
#   vm.sh result VM_DIR CASE
#       prints the case's output; exit 0 when it passed
#
# The kernel is the image package that linux-image-amd64 depends on, fetched with
# apt-get download. Without a network, put a copy of that .deb in VM_DIR/kernel, or name one in
# DUPLICATOR_VM_KERNEL_DEB. qemu emulates the machine (TCG); DUPLICATOR_VM_ACCEL=kvm uses KVM.
set -eu
# depmod, mkfs.vfat and mkfs.exfat live in sbin, which a user's PATH may leave out.
PATH=$PATH:/usr/sbin:/sbin

here=$(cd "$(dirname "$0")" && pwd)

die() {
    echo "vm.sh: $*" >&2
    exit 1
}

# --- kernel ---------------------------------------------------------------------------------

# Sets kdir to the unpacked kernel package (boot/vmlinuz-*, lib/modules/*/ with modules.dep).
fetch_kernel() {
    cache=$vm/kernel
    mkdir -p "$cache"
    deb=${DUPLICATOR_VM_KERNEL_DEB:-}
    if [ -z "$deb" ]; then
        pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
            awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
        if [ -n "$pkg" ]; then
            deb=$(ls "$cache/${pkg}_"*.deb 2>/dev/null | tail -n 1 || true)
            if [ -z "$deb" ]; then
                echo "fetching $pkg"
                (cd "$cache" && apt-get download "$pkg") || true
                deb=$(ls "$cache/${pkg}_"*.deb 2>/dev/null | tail -n 1 || true)
            fi
        fi
        # No package list or no network: the newest kernel already fetched.
        [ -n "$deb" ] || deb=$(ls "$cache"/linux-image-*.deb 2>/dev/null | sort -V | tail -n 1 || true)
    fi
    [ -n "$deb" ] && [ -f "$deb" ] || die "no kernel package: apt-get download of the package that \
linux-image-amd64 depends on failed (no network?); put its .deb in $cache or name it in \
DUPLICATOR_VM_KERNEL_DEB"
    kdir=$cache/$(basename "$deb" .deb)
    if [ ! -f "$kdir.done" ]; then
        rm -rf "$kdir"
        dpkg-deb -x "$deb" "$kdir"
        release=$(ls "$kdir/lib/modules")
        # The package leaves modules.dep to its install script.
        depmod -b "$kdir" "$release"
        : > "$kdir.done"
    fi
    release=$(ls "$kdir/lib/modules")
    kernel=$kdir/boot/vmlinuz-$release
    [ -f "$kernel" ] || die "no kernel image in $deb"
}

# --- images ---------------------------------------------------------------------------------

# The first 2,048-byte sector of path on an ISO 9660 image, from isoinfo's listing.
extent_of() { # extent_of IMAGE /FOLDER FILE
    isoinfo -i "$1" -l 2>/dev/null | awk -v dir="Directory listing of $2/" -v file="$3;1" '
        /^Directory listing of / { here = ($0 == dir); next }
        here && $NF == file { sub(/^.*\[ */, ""); print $1 + 0; exit }'
}

# blkdebug: every read that covers one of the given 512-byte sectors fails with EIO.
bad_sectors() { # bad_sectors CONFIG SECTOR...
    conf=$1
    shift
    : > "$conf"
    for sector in "$@"; do
        printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%s"\n\n' "$sector" >> "$conf"
    done
}

make_images() {
    img=$vm/images
    rm -rf "$img"
    mkdir -p "$img"
    dvd=$fixtures/dvd
    [ -f "$dvd/VIDEO_TS/VIDEO_TS.IFO" ] || die "no DVD-Video fixture in $dvd"
    # As pressed discs are: UDF with its ISO 9660 bridge in DVD-Video order; ISO 9660 with
    # Joliet; bare ISO 9660, whose names the kernel shows in lower case or with their ";1".
    genisoimage -quiet -dvd-video -udf -V UDFDISC -o "$img/udf.iso" "$dvd"
    genisoimage -quiet -J -V JOLIET -o "$img/joliet.iso" "$dvd"
    genisoimage -quiet -V PLAIN -o "$img/plain.iso" "$dvd"

    # The UDF disc with a bad sector in the middle of a VOB, in an IFO, and in every file.
    vob=$(extent_of "$img/udf.iso" /VIDEO_TS VTS_01_1.VOB)
    vob_bytes=$(stat -c %s "$dvd/VIDEO_TS/VTS_01_1.VOB")
    ifo=$(extent_of "$img/udf.iso" /VIDEO_TS VTS_01_0.IFO)
    [ -n "$vob" ] && [ -n "$ifo" ] || die "the UDF image lists no VTS_01_1.VOB or VTS_01_0.IFO"
    bad_sectors "$img/bad-vob.conf" $((vob * 4 + vob_bytes / 512 / 2))
    bad_sectors "$img/bad-ifo.conf" $((ifo * 4))
    all=""
    for f in "$dvd"/VIDEO_TS/*; do
        all="$all $(($(extent_of "$img/udf.iso" /VIDEO_TS "$(basename "$f")") * 4))"
    done
    # shellcheck disable=SC2086 # one sector a word
    bad_sectors "$img/unreadable.conf" $all

    # Sticks, fresh for every boot: a copy writes onto them.
    dd if=/dev/zero of="$img/vfat.img" bs=1M count=0 seek=64 2>/dev/null
    mkfs.vfat -n VFATSTICK "$img/vfat.img" >/dev/null
    dd if=/dev/zero of="$img/exfat.img" bs=1M count=0 seek=64 2>/dev/null
    mkfs.exfat -L EXFATSTICK "$img/exfat.img" >/dev/null
}

# --- initramfs ------------------------------------------------------------------------------

# Copies the libraries that an ELF file loads (and the loader) into the root, at their paths.
add_libs() { # add_libs ROOT FILE
    for f in $(ldd "$2" 2>/dev/null | awk '/=> \// { print $3 } /^\t\// { print $1 }'); do
        mkdir -p "$1$(dirname "$f")"
        [ -e "$1$f" ] || cp "$(readlink -f "$f")" "$1$f"
    done
}

# Copies an ELF file to the same path in the root, with its libraries.
add_elf() { # add_elf ROOT FILE
    mkdir -p "$1$(dirname "$2")"
    cp "$(readlink -f "$2")" "$1$2"
    add_libs "$1" "$2"
}

make_initramfs() {
    root=$vm/root
    rm -rf "$root"
    mkdir -p "$root/bin" "$root/modules" "$root/ref" "$root/etc" "$root/opt"
    cp /bin/busybox "$root/bin/busybox"
    cp "$here/init" "$root/init"
    cp "$here/cases.sh" "$root/cases.sh"
    chmod 755 "$root/init" "$root/cases.sh"

    # The drivers the cases need, each after those it needs (modules.dep lists them all).
    moddir=$kdir/lib/modules/$release
    : > "$root/modules.order"
    for want in virtio_pci virtio_scsi virtio_blk sr_mod isofs udf vfat exfat \
        nls_cp437 nls_iso8859-1 nls_utf8 nls_ascii; do
        line=$(grep "/$want\.ko:" "$moddir/modules.dep") || die "no module $want in $release"
        # Dependencies last-needed first, as modprobe reads them; then the module itself.
        for m in $(echo "$line" | cut -d: -f2 | tr ' ' '\n' | tac) $(echo "$line" | cut -d: -f1); do
            name=$(basename "$m")
            grep -qx "$name" "$root/modules.order" && continue
            cp "$moddir/$m" "$root/modules/$name"
            echo "$name" >> "$root/modules.order"
        done
    done

    # The program's folder as the build lays it out (its libraries, pictures, texts and product
    # file; no test programs), the benchmarks the cases run, and the case program.
    app=$root/opt/duplicator
    mkdir -p "$app"
    for f in "$bin"/*.so* "$bin"/ProductConfig.xml; do
        cp -a "$f" "$app/"
    done
    for d in images Language Help; do
        cp -a "$bin/$d" "$app/"
    done
    for f in "$bin/copy-bench" "$bin/burn-bench" "$cases"; do
        cp "$f" "$app/"
        add_libs "$root" "$f"
    done
    for f in "$bin"/*.so; do
        add_libs "$root" "$f"
    done
    for tool in genisoimage isoinfo; do
        add_elf "$root" "$(command -v $tool)"
    done
    plugins=$(ls -d /usr/lib/*/qt6/plugins | head -n 1)
    mkdir -p "$root$plugins/platforms"
    add_elf "$root" "$plugins/platforms/libqoffscreen.so"
    # One font face for the window's texts.
    if [ -d /usr/share/fonts/truetype/dejavu ]; then
        mkdir -p "$root/usr/share/fonts/truetype"
        cp -a /usr/share/fonts/truetype/dejavu "$root/usr/share/fonts/truetype/"
    fi
    [ -d /etc/fonts ] && cp -a /etc/fonts "$root/etc/"

    # What the copies are checked against.
    cp -a "$fixtures/dvd" "$root/ref/dvd"

    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) > "$vm/initramfs.cpio"
    rm -rf "$root"
}

# --- boot -----------------------------------------------------------------------------------

# A path inside one of qemu's option lists, where a comma is written twice.
qpath() {
    printf '%s' "$1" | sed 's/,/,,/g'
}

boot() {
    img=$vm/images
    results=$vm/results
    rm -rf "$results"
    mkdir -p "$results"
    console=$vm/console.log
    : > "$console"
    # TCG unless asked for KVM: a /dev/kvm that opens may still hang the guest (nested
    # virtualisation without the features the kernel needs). With DUPLICATOR_VM_ACCEL=kvm qemu
    # still falls back to TCG where /dev/kvm cannot be opened.
    case ${DUPLICATOR_VM_ACCEL:-tcg} in
    kvm) accel="-accel kvm -accel tcg" ;;
    *) accel="-accel tcg" ;;
    esac
    # Each disc is a DVD drive on a SCSI bus, named by its product text; the sticks are disks
    # named by their serial. The VM finds them by those names.
    set -- -device virtio-scsi-pci,id=scsi
    id=0
    for disc in udf joliet plain bad-vob bad-ifo unreadable; do
        case $disc in
        bad-* | unreadable) file=$img/udf.iso conf=$img/$disc.conf ;;
        *) file=$img/$disc.iso conf="" ;;
        esac
        if [ -n "$conf" ]; then
            source="file.driver=blkdebug,file.config=$(qpath "$conf"),file.image.filename=$(qpath "$file")"
        else
            source="file=$(qpath "$file")"
        fi
        set -- "$@" -drive "if=none,id=cd$id,readonly=on,format=raw,$source" \
            -device "scsi-cd,bus=scsi.0,scsi-id=$id,lun=0,drive=cd$id,product=$disc"
        id=$((id + 1))
    done
    for stick in vfat exfat; do
        set -- "$@" -drive "if=none,id=$stick,format=raw,file=$(qpath "$img/$stick.img")" \
            -device "virtio-blk-pci,drive=$stick,serial=$stick"
    done
    echo "booting the VM ($accel); console: $console"
    start=$(date +%s)
    # The cases end the VM themselves; the limit only ends one that hangs.
    # shellcheck disable=SC2086 # the accelerator's words
    timeout --foreground "${DUPLICATOR_VM_TIMEOUT:-1500}" qemu-system-x86_64 $accel -cpu max -smp 2 -m 1536 \
        -nodefaults -no-reboot -display none -monitor none -serial "file:$console" \
        -kernel "$kernel" -initrd "$vm/initramfs.cpio" \
        -append "console=ttyS0 loglevel=1 panic=-1${DUPLICATOR_VM_CASES:+ VM_CASES=$DUPLICATOR_VM_CASES}" "$@" || echo "qemu ended with status $?"
    echo "the VM ran $(($(date +%s) - start)) s"
    tr -d '\r' < "$console" | awk -v dir="$results" '
        /^=== CASE / { name = $3; out = dir "/" name ".log"; printf "" > out; next }
        /^=== END / { print $4 > (dir "/" $3 ".status"); close(out); name = ""; next }
        name != "" { print > out }'
    # When the VM came up, had its drives, and ended (seconds since its kernel started).
    tr -d '\r' < "$console" | grep -E '^=== (BOOTED|DRIVES|VM DONE)' || true
    grep -q '^=== VM DONE' "$console" || {
        echo "the VM did not reach its end; the console's last lines:"
        tail -n 40 "$console"
        return 1
    }
}

result() { # result CASE
    log=$vm/results/$1.log
    status=$vm/results/$1.status
    if [ ! -f "$status" ]; then
        echo "the case $1 did not run to its end in the VM; see $vm/console.log"
        [ -f "$log" ] && cat "$log"
        exit 1
    fi
    cat "$log"
    [ "$(cat "$status")" = PASS ]
}

cmd=${1:-}
case $cmd in
boot)
    [ $# -eq 5 ] || die "usage: vm.sh boot VM_DIR BIN_DIR FIXTURE_DIR CASE_PROGRAM"
    mkdir -p "$2"
    vm=$(cd "$2" && pwd) bin=$(cd "$3" && pwd) fixtures=$(cd "$4" && pwd)
    cases=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")
    fetch_kernel
    make_images
    make_initramfs
    boot
    ;;
result)
    [ $# -eq 3 ] || die "usage: vm.sh result VM_DIR CASE"
    vm=$2
    result "$3"
    ;;
*) die "usage: vm.sh boot|result ..." ;;
esac
