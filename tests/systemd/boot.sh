#!/bin/sh
# Boots this machine's systemd as process 1 of new mount, PID, UTS, IPC and
# cgroup namespaces, on a copy-on-write view of / whose changes live in a
# tmpfs: whatever is installed or written there never reaches the host.
#
#   boot.sh start RUN_DIR CGROUP   run as the test's child; ends as systemd
#
# The network namespace is shared, so the host's 127.0.0.1 is reachable.
# At boot systemd empties /tmp, /var/tmp and /run and starts every enabled
# unit: it gets private, empty ones of the first three, and the host's
# enabled units are masked in the copy. The stages re-run this script with
# the stage's name.
set -eu

stage=$1
run=$2
script=$(readlink -f "$0")
# mount(8) keeps notes in /run/mount: in the run's folder instead of the host's /run.
export LIBMOUNT_UTAB="$run/utab"

case "$stage" in
start)
	# Everything started from here on is in the run's own cgroup.
	echo $$ >"$3/cgroup.procs"
	# Should the test die without its clean-up, this process dies with it,
	# and process 1 inside (--kill-child) and all under it with this one.
	exec setpriv --pdeathsig KILL unshare --mount --propagation private sh "$script" root "$run"
	;;

root)
	# A private mount namespace: the layers live in a tmpfs only it sees.
	layers=$run/ns
	mount -n -t tmpfs -o mode=0700 meter-layers "$layers"
	mkdir "$layers/upper" "$layers/work" "$layers/root"
	root=$layers/root
	mount -n -t overlay -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/work" meter-root "$root"

	mount -n -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
	mount -n -t tmpfs -o mode=0755,nosuid meter-dev "$root/dev"
	for node in null zero full random urandom tty; do
		touch "$root/dev/$node"
		mount -n --bind "/dev/$node" "$root/dev/$node"
	done
	mkdir "$root/dev/pts" "$root/dev/shm"
	mount -n -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
	ln -s pts/ptmx "$root/dev/ptmx"
	mount -n -t tmpfs -o mode=1777,nosuid,nodev meter-shm "$root/dev/shm"
	for dir in tmp var/tmp run; do
		mount -n -t tmpfs -o mode=1777,nosuid,nodev "meter-$(echo $dir | tr / -)" "$root/$dir"
		[ -z "$(ls -A "$root/$dir")" ] || { echo "boot.sh: $root/$dir is not empty" >&2; exit 1; }
	done
	chmod 0755 "$root/run"

	# Only what the test starts runs: every unit the host enables is masked,
	# and so are the network's, the consoles' and the clock's.
	units=$root/etc/systemd/system
	for link in /etc/systemd/system/*.wants/* /etc/systemd/system/*.requires/*; do
		[ -e "$link" ] || [ -L "$link" ] || continue
		name=$(basename "$link")
		case "$name" in *@*.*) name="${name%%@*}@.${name##*.}" ;; esac
		ln -sfn /dev/null "$units/$name"
	done
	for name in networking.service systemd-networkd.service systemd-networkd-wait-online.service \
		NetworkManager.service NetworkManager-wait-online.service ifupdown-wait-online.service \
		systemd-timesyncd.service getty@.service serial-getty@.service console-getty.service \
		logrotate.timer apt-daily.timer apt-daily-upgrade.timer man-db.timer e2scrub_all.timer \
		fstrim.timer systemd-tmpfiles-clean.timer; do
		ln -sfn /dev/null "$units/$name"
	done
	mkdir -p "$root/etc/systemd/journald.conf.d"
	printf '[Journal]\nStorage=volatile\n' >"$root/etc/systemd/journald.conf.d/volatile.conf"
	# The package to install.
	cp "$run"/*.deb "$root/root/"

	exec unshare --mount --uts --ipc --pid --cgroup --fork --kill-child=SIGKILL \
		sh "$script" init "$run"
	;;

init)
	# Process 1 of the new PID namespace: its own /proc, its own cgroup tree.
	root=$run/ns/root
	mount -n -t proc -o nosuid,nodev,noexec proc "$root/proc"
	mount -n --bind "$root/proc/sys" "$root/proc/sys"
	mount -n -o remount,bind,ro "$root/proc/sys"
	mount -n -t cgroup2 -o nosuid,nodev,noexec cgroup2 "$root/sys/fs/cgroup"
	mkdir -p "$root/.old-root"
	cd "$root"
	pivot_root . .old-root
	cd /
	umount -n -l /.old-root
	rmdir /.old-root
	for dir in /tmp /var/tmp /run; do
		[ "$(stat -f -c %T "$dir")" = tmpfs ] || { echo "boot.sh: $dir is not a private tmpfs" >&2; exit 1; }
		[ -z "$(ls -A "$dir")" ] || { echo "boot.sh: $dir is not empty:" $(ls -A "$dir") >&2; exit 1; }
	done
	# Mounts made in a unit's own namespace (credentials, for one) must reach
	# the others, as on a host: systemd makes / shared only when the kernel
	# starts it, and leaves it to a container's maker otherwise. The host is
	# not a peer: this namespace began private.
	mount -n --make-rshared /
	hostname meter-systemd-test
	exec setpriv --bounding-set -sys_module,-sys_time,-sys_rawio,-net_admin,-mac_admin,-mac_override \
		env -i container=meter-systemd-test /lib/systemd/systemd --unit=multi-user.target
	;;
esac
