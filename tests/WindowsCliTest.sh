#!/bin/bash
# The Windows command line end to end under wine: split, join, verify and repair, with
# Chinese names and a path past 260 characters, a read-only source, the question on a
# console, the English texts, the exit statuses, a full device, Ctrl+C, and sets made on
# Linux that Windows joins and repairs, and the reverse, byte for byte. Run by CTest in the Linux build as: WindowsCliTest.sh LINUX_CLI WINDOWS_EXE; exits
# 77, counted as skipped, where wine or the Windows build is missing.
linux=$1
exe=$2
if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    echo "skipped: wine is not installed (Debian: wine; make deps installs it)"
    exit 77
fi
if [[ ! -f $exe ]]; then
    echo "skipped: no $exe: the Windows build is made by make windows"
    exit 77
fi

# The Windows build's own prefix, made once, never the user's (whose server the end of the
# test stops); a persistent server and one wineboot before the first run, without which a
# run's output pipe stays open behind it.
export WINEPREFIX=$(dirname "$(realpath "$exe")")/wineprefix WINEDEBUG=-all
dir=$(mktemp -d) || exit 1
trap 'wineserver -k 2>/dev/null; chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
mkdir -p "$WINEPREFIX" && wineserver -p || exit 1
wine wineboot >/dev/null 2>&1
exe=$(realpath "$exe")
cd "$dir" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# win ARGS...: the Windows program under wine, with the C locale's Chinese texts.
win() { LC_ALL=C.UTF-8 LANGUAGE= wine "$exe" "$@"; }
# expect STATUS WHAT COMMAND...: runs COMMAND, its output in out and err, and checks its
# exit status.
expect() {
    local wanted=$1 what=$2
    shift 2
    "$@" >out 2>err
    local status=$?
    [[ $status == "$wanted" ]] || fail "$what: status $status, not $wanted; stderr: $(cat err)"
}
# fixture NAME KB: a file of KB kilobytes of bytes that differ from piece to piece.
fixture() { head -c $(($2 * 1024)) /dev/urandom >"$1"; }

# Chinese names, in a folder of their own per case.
mkdir -p zh && cd zh || exit 1
fixture "影片 测试.avi" 300
expect 0 "split with a list and recovery pieces" win split "影片 测试.avi" 64 --checksum --recovery 2
[[ -f "影片 测试.avi.dp4" && -f "影片 测试.avi.dp.sha256" && -f "影片 测试.avi.dpr1" ]] ||
    fail "split left: $(ls)"
expect 0 "verify a whole set" win verify "影片 测试.avi.dp0" --porcelain
[[ $(cut -f3 out | sort -u) == ok ]] || fail "verify --porcelain said: $(cat out)"
grep -q "影片 测试.avi.dp0" out || fail "verify's table lost the Chinese name: $(cat out)"
expect 0 "join" win join "影片 测试.avi.dp0" "还原.avi"
cmp -s "影片 测试.avi" "还原.avi" || fail "the joined file differs from the source"
# Standard output carries the set's bytes as they are, no CR put before a LF: into a pipe.
win join "影片 测试.avi.dp0" - 2>err | cat >piped.avi
cmp -s "影片 测试.avi" piped.avi || fail "the set joined into a pipe differs: $(cat err)"
# A damaged piece: verify says so, repair mends it in place from the recovery pieces.
printf 'XXXX' | dd of="影片 测试.avi.dp2" bs=1 seek=100 conv=notrunc status=none
expect 1 "verify a damaged set" win verify "影片 测试.avi.dp0" --porcelain
grep -q "dp2.*damaged" out || fail "verify did not find the damage: $(cat out)"
expect 0 "repair" win repair "影片 测试.avi.dp0"
rm -f "还原.avi"
expect 0 "join after the repair" win join "影片 测试.avi.dp0" "还原.avi"
cmp -s "影片 测试.avi" "还原.avi" || fail "the repaired set joins to other bytes"
# A name given in UTF-16 comes out in UTF-8 on standard error, into a pipe.
expect 1 "verify a missing set" win verify "不存在.dp0"
grep -q "不存在" err || fail "the missing piece's name is not in UTF-8 on stderr: $(cat err)"
# The English texts from the catalogue beside the program, chosen by the locale.
LC_ALL=en_US.UTF-8 LANGUAGE= wine "$exe" verify "不存在.dp0" >out 2>err
grep -q "不存在.dp0.*File not found!" err || fail "English: stderr says: $(cat err)"
cd ..

# The same pieces from both systems, and each joins and repairs what the other made.
mkdir -p cross/linux cross/windows && cd cross || exit 1
fixture source.bin 200
cp source.bin linux/set.bin && cp source.bin windows/set.bin
expect 0 "split on Linux" "$linux" split linux/set.bin 48 --checksum --recovery 1
expect 0 "split on Windows" win split windows/set.bin 48 --checksum --recovery 1
for piece in linux/set.bin.dp*; do
    [[ $piece == *.sha256 || $piece == *.dpr* ]] && continue
    cmp -s "$piece" "windows/${piece#linux/}" || fail "the pieces differ: $piece"
done
diff -q linux/set.bin.dp.sha256 windows/set.bin.dp.sha256 >/dev/null ||
    fail "the checksum lists differ"
rm linux/set.bin windows/set.bin
# Each system damages the other's set, repairs it and joins it.
printf 'YY' | dd of=linux/set.bin.dp1 bs=1 seek=7 conv=notrunc status=none
printf 'YY' | dd of=windows/set.bin.dp3 bs=1 seek=7 conv=notrunc status=none
expect 0 "Windows repairs a Linux set" win repair linux/set.bin.dp0
expect 0 "Linux repairs a Windows set" "$linux" repair windows/set.bin.dp0
expect 0 "Windows joins a Linux set" win join linux/set.bin.dp0 linux.out
expect 0 "Linux joins a Windows set" "$linux" join windows/set.bin.dp0 windows.out
cmp -s source.bin linux.out || fail "a Linux set joined on Windows differs"
cmp -s source.bin windows.out || fail "a Windows set joined on Linux differs"
# And into a file that Windows' own shell opened. (Wine cannot pass a file that Linux's
# shell opened as one: GetFileInformationByHandle answers ERROR_INVALID_HANDLE on it.)
LC_ALL=C.UTF-8 LANGUAGE= wine cmd /c "$(winepath -w "$exe" 2>/dev/null)" \
    join linux/set.bin.dp0 - ">" shell.out >/dev/null 2>err
cmp -s source.bin shell.out || fail "the set joined into the shell's file differs: $(cat err)"
# A set that lost a piece joins on the other system from its recovery piece alone.
rm linux/set.bin.dp2
expect 0 "Windows joins a Linux set without a piece" win join linux/set.bin.dp0 lost.out
cmp -s source.bin lost.out || fail "a Linux set rebuilt on Windows differs"
cd ..

# A path past Windows' old limit of 260 characters: a deep folder of Chinese names.
deep=long
for _ in $(seq 20); do deep+=/很长的文件夹名字很长的文件夹名字; done
mkdir -p "$deep" && fixture "$deep/文件.bin" 100
(( ${#deep} > 260 )) || fail "the deep folder is only ${#deep} bytes long"
expect 0 "split past 260 characters" win split "$deep/文件.bin" 30 --checksum
expect 0 "join past 260 characters" win join "$deep/文件.bin.dp0" "$deep/还原.bin"
cmp -s "$deep/文件.bin" "$deep/还原.bin" || fail "the long path's join differs"

# A read-only source: splitting it asks first, and without a console nobody can answer.
mkdir -p readonly && fixture readonly/ro.bin 50 && chmod a-w readonly/ro.bin
expect 1 "a read-only source, nobody to answer" win split readonly/ro.bin 20
[[ $(ls -A readonly) == ro.bin ]] || fail "a refused split left: $(ls -A readonly)"
expect 0 "a read-only source, answered Yes" win split readonly/ro.bin 20 --yes
expect 0 "join of a read-only source's set" win join readonly/ro.bin.dp0 readonly/out.bin
cmp -s readonly/ro.bin readonly/out.bin || fail "the read-only source's set differs"

# A full disk, as far as wine can show one: a set joined to standard output on /dev/full
# fails with the same words as on Linux.
win join zh/"影片 测试.avi.dp0" - >/dev/full 2>err
status=$?
[[ $status == 1 ]] || fail "a full disk: status $status"
"$linux" join zh/"影片 测试.avi.dp0" - >/dev/full 2>linux.err
grep -q -F -x -f linux.err err || fail "a full disk: $(cat err), not $(cat linux.err)"

# On a console (wine makes one of a terminal, here script's) the question is asked and the
# answer read from it, the texts shown in UTF-16 through WriteConsoleW and the progress
# line drawn with the terminal's escapes. Each case: the key typed, the status, the pieces.
if command -v script >/dev/null; then
    mkdir -p console && fixture console/只读.bin 50 && chmod a-w console/只读.bin
    while read -r key wanted pieces; do
        rm -f console/keys console/只读.bin.dp* && mkfifo console/keys
        # The terminal raw from the start, as wine's console sets it once it reads keys:
        # before, the terminal would turn the key's CR into a LF, which is no Enter there.
        timeout 300 script -qec "stty raw -echo; LC_ALL=C.UTF-8 LANGUAGE= wine '$exe' split console/只读.bin 20" \
            /dev/null <console/keys >console/screen 2>&1 &
        run=$!
        exec 4>console/keys
        for _ in $(seq 600); do grep -q "y/N" console/screen && break; sleep 0.1; done
        printf '%s\r' "$key" >&4
        wait $run
        status=$?
        exec 4>&-
        [[ $status == "$wanted" ]] || fail "console, $key: status $status; $(cat -v console/screen)"
        grep -q "此文件为只读文件，是否继续？ \[y/N\]" console/screen ||
            fail "console: the question is not in Chinese: $(cat -v console/screen)"
        made=$(compgen -G "console/只读.bin.dp*" | wc -l)
        [[ $made == "$pieces" ]] || fail "console, $key: $made pieces, not $pieces"
    done <<'CASES'
y 0 3
n 1 0
CASES
else
    echo "not run: the question on a console needs script (Debian: util-linux)"
fi

# The exit statuses: 2 for wrong usage, 1 for a refusal, 0 for --help, the same text.
expect 2 "wrong usage" win split
expect 2 "an unknown option" win verify x.dp0 --nonsense
expect 0 "--help" win --help
grep -q "^usage: tesmarin-cli split" out || fail "--help said: $(head -n 2 out)"
cmp -s out <("$linux" --help) || fail "--help differs from Linux's"
expect 1 "a refusal" win join zh/"不存在.dp0" zh/out.bin

# Ctrl+C: wine turns SIGINT into the console's Ctrl+C, which cancels the run as on Linux,
# status 130 and nothing left behind. A split from standard input waits for its data. The
# run is started as a job of its own: a script's background commands have SIGINT ignored,
# and a program honours that.
#
# Wine cannot look into a pipe that Linux made (PeekNamedPipe answers ERROR_NOT_SUPPORTED),
# so there the read waits in the system and sees the stop only when the next bytes come:
# the feed goes on, a little at a time, until the run has ended. On Windows a stop ends a
# read from an empty pipe by itself.
mkdir -p cancel && cd cancel || exit 1
mkfifo feed
set -m
LC_ALL=C.UTF-8 LANGUAGE= wine "$exe" split - 64 --name stream.bin <feed >out 2>err &
run=$!
set +m
exec 3>feed
head -c 100000 /dev/urandom >&3
# Waits for the run's working files, so that it is under way when the interrupt comes.
for _ in $(seq 600); do [[ -n $(ls -A | grep tesmarin) ]] && break; sleep 0.1; done
kill -INT $run
for _ in $(seq 600); do
    kill -0 $run 2>/dev/null || break
    head -c 4096 /dev/zero >&3 2>/dev/null
    sleep 0.1
done
kill -0 $run 2>/dev/null && fail "Ctrl+C did not stop a run that reads its input"
exec 3>&-
wait $run
status=$?
[[ $status == 130 ]] || fail "Ctrl+C: status $status, not 130; stderr: $(cat err)"
grep -q "已取消" err || fail "Ctrl+C: stderr says: $(cat err)"
left=$(ls -A | grep -v -x -e feed -e out -e err)
[[ -z $left ]] || fail "Ctrl+C left: $left"
cd ..

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "passed"
